// The Debian package as a user gets it, unpacked by make_package.sh into a scratch root: its
// control fields and files, lintian, the desktop entry, the manual pages and the completion
// against the installed programs' --help, and the installed spedora-cli in a real transfer.
#include "FtpServer.h"
#include "SpedoraVersion.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::RandomBytes;
using testsupport::ReadWholeFile;
using testsupport::RunProcess;

// These strings are initialised in the order they are written, so PackageDir must stay ahead of
// Root, and Root ahead of the paths built from it.
const std::string PackageDir = SPEDORA_PACKAGE_DIR;
const std::string Root = PackageDir + "/root";
const std::string Cli = Root + "/usr/bin/spedora-cli";
const std::string Window = Root + "/usr/bin/spedora";
const std::string CliPage = Root + "/usr/share/man/man1/spedora-cli.1.gz";
const std::string WindowPage = Root + "/usr/share/man/man1/spedora.1.gz";
const std::string Completion = Root + "/usr/share/bash-completion/completions/spedora-cli";
const std::string DesktopEntry = Root + "/usr/share/applications/spedora.desktop";
const std::string ItalianWindowPage = Root + "/usr/share/man/it/man1/spedora.1.gz";
const std::string Metainfo = Root + "/usr/share/metainfo/net.spedora.spedora.metainfo.xml";

// Runs a command with a time limit, so a tool that hangs fails the test instead of the run.
ProcessResult RunLimited(std::vector<std::string> argv, int seconds = 60) {
    // timeout sends SIGTERM after `seconds` and, to a tool that ignores it, SIGKILL five seconds
    // later. A run cut short this way exits with a non-zero code, so the callers that expect 0
    // fail on it.
    argv.insert(argv.begin(), {"timeout", "-k", "5", std::to_string(seconds)});
    return RunProcess(argv);
}

// A shell line; the words after it are $1, $2, ...
ProcessResult Shell(const std::string& script, std::vector<std::string> words = {}) {
    // The second "bash" becomes $0, which is what makes the caller's words start at $1. They are
    // passed as arguments and not pasted into the script, so a path with spaces needs no escaping
    // as long as the script quotes "$1".
    std::vector<std::string> argv = {"bash", "-c", script, "bash"};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunLimited(argv);
}

// Throws when the folder holds no package or several, because a second .deb left there by another
// build would make it unclear which one the tests examine. Subfolders, such as the unpacked root,
// are not searched.
std::string TheDeb() {
    std::vector<std::string> debs;
    for (const auto& entry : fs::directory_iterator(PackageDir))
        if (entry.path().extension() == ".deb")
            debs.push_back(entry.path().string());
    if (debs.size() != 1)
        throw std::runtime_error("expected one .deb in " + PackageDir);
    return debs[0];
}

// Drops the newline that ends a command's output, so that the result can be compared exactly.
// Leading blanks stay.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Order and duplicates are lost in the set, and empty lines are skipped. Completions relies on the
// latter: an empty COMPREPLY still prints one newline, which must come out as an empty set.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

// Collects capture group 1 of each match, so `pattern` must contain a group; without one the set
// would hold only an empty string.
std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    // The iterators keep a pointer to the regex, so it needs a name and must outlive the loop.
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        found.insert((*it)[1].str());
    return found;
}

// The options a --help lists: the words of its lines that begin with a dash.
std::set<std::string> HelpOptions(const std::string& help) {
    // A line such as "  -p, --port N" yields "-p" and "--port". A dash counts only at the start of
    // the line or after a blank or comma, so the hyphen inside a word is not taken for an option.
    // Lines that do not begin with blanks and a dash are passed over, even if they mention an
    // option.
    std::set<std::string> options;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, std::regex("^ +-")))
            for (const auto& option : Matches(line, "(?:^|[ ,])(--?[a-z][a-z0-9-]*)"))
                options.insert(option);
    return options;
}

std::string InstalledHelp(const std::string& program) {
    ProcessResult help = RunLimited({program, "--help"});
    // A failed run must not pass as a help text: with an empty string the callers would get empty
    // option sets, and their loops would check nothing.
    if (help.exitCode != 0)
        throw std::runtime_error(program + " --help failed: " + help.output);
    return help.output;
}

// A manual page as man shows it, wide enough that no option is hyphenated across lines.
std::string RenderedPage(const std::string& page) {
    // -l makes man read the given file instead of searching the system's pages, and the fixed
    // locale keeps the rendering the same on each machine. Only the text is returned, so a page
    // that fails to render shows up when a caller misses its content.
    return Shell("LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l \"$1\" 2>&1", {page}).output;
}

// The value of `key` in a desktop entry ("" when it is missing).
std::string DesktopValue(const std::string& entry, const std::string& key) {
    // The "=" belongs to the prefix that is compared, so "Name" does not match a line
    // "Name[it]=...". The first matching line wins, whichever group of the file it is in.
    std::istringstream in(entry);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

TEST(Package, CarriesTheProjectVersionAndItsDependencies) {
    const std::string deb = TheDeb();
    // The package is built for the machine that runs the tests, so dpkg supplies the expected
    // architecture; on amd64 the file name must end in "_amd64.deb".
    const std::string arch = Trimmed(RunLimited({"dpkg", "--print-architecture"}).output);
    EXPECT_EQ(fs::path(deb).filename().string(),
              std::string("spedora_") + SpedoraVersion + "_" + arch + ".deb");

    // Reads the control data from the .deb itself, not from the unpacked root.
    auto field = [&](const std::string& name) {
        return Trimmed(RunLimited({"dpkg-deb", "--field", deb, name}).output);
    };
    EXPECT_EQ(field("Package"), "spedora");
    EXPECT_EQ(field("Version"), SpedoraVersion);
    EXPECT_EQ(field("Architecture"), arch);
    EXPECT_EQ(field("Section"), "net");
    // The names are looked up as substrings. "libc6 (>=" therefore also demands a version bound,
    // while "libqt6core6" accepts a longer package name such as libqt6core6t64.
    const std::string depends = field("Depends");
    // The libraries come from dpkg-shlibdeps, with versions; the rest the window loads itself.
    for (const char* needed : {"libc6 (>=", "libstdc++6 (>=", "libqt6widgets6 (>=", "libqt6core6",
                               "fonts-liberation", "qt6-translations-l10n"})
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;

    // The newest changelog entry is this version's.
    ProcessResult changelog =
        Shell("zcat \"$1\" | head -n 1", {Root + "/usr/share/doc/spedora/changelog.gz"});
    // rfind with position 0 is a test for a prefix. The closing parenthesis belongs to it, so that
    // version 1.2 is not satisfied by an entry for 1.20.
    EXPECT_EQ(Trimmed(changelog.output).rfind(std::string("spedora (") + SpedoraVersion + ")", 0),
              0u)
        << changelog.output;
}

TEST(Package, InstallsEverythingUnderUsrWithPlainPermissions) {
    struct Expected {
        const char* path;
        mode_t mode;
    };
    std::vector<Expected> expected = {
        {"usr/bin/spedora", 0755},
        {"usr/bin/spedora-cli", 0755},
        {"usr/share/applications/spedora.desktop", 0644},
        {"usr/share/icons/hicolor/scalable/apps/spedora.svg", 0644},
        {"usr/share/man/man1/spedora.1.gz", 0644},
        {"usr/share/man/man1/spedora-cli.1.gz", 0644},
        {"usr/share/man/it/man1/spedora.1.gz", 0644},
        {"usr/share/metainfo/net.spedora.spedora.metainfo.xml", 0644},
        {"usr/share/bash-completion/completions/spedora-cli", 0644},
        {"usr/share/doc/spedora/copyright", 0644},
        {"usr/share/doc/spedora/changelog.gz", 0644},
    };
    for (const auto& e : expected) {
        struct stat st {};
        // A missing file ends the test here, since the mode check below would only compare zeros.
        ASSERT_EQ(::stat((Root + "/" + e.path).c_str(), &st), 0) << e.path << " is missing";
        // The mask removes the file type but keeps the setuid, setgid and sticky bits, so a
        // program installed as 04755 fails against 0755.
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
    }
    // Anything unpacked beside usr, such as etc or var, adds a name to this list and fails the
    // comparison.
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(Root))
        top.push_back(entry.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{"usr"});

    // Each PNG icon is as big as the folder it lies in says (width and height from IHDR).
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::string png =
            ReadWholeFile(Root + "/usr/share/icons/hicolor/" + dim + "/apps/spedora.png");
        // A PNG starts with an 8-byte signature, a 4-byte chunk length and the 4 letters IHDR. The
        // width then lies at bytes 16 to 19 and the height at 20 to 23, so 24 bytes are the least
        // that be32(20) can read.
        ASSERT_GE(png.size(), 24u) << dim;
        // The signature's first byte is not a letter, so the name starts at index 1.
        ASSERT_EQ(png.substr(1, 3), "PNG") << dim;
        // Each byte goes through uint8_t first because char may be signed. A width of 128 is
        // stored as 00 00 00 80, and without the cast the last byte would be extended to a
        // negative number.
        auto be32 = [&](std::size_t at) {
            return (std::uint32_t(std::uint8_t(png[at])) << 24) |
                   (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint8_t(png[at + 3]);
        };
        EXPECT_EQ(be32(16), std::uint32_t(size)) << dim;
        EXPECT_EQ(be32(20), std::uint32_t(size)) << dim;
    }
}

TEST(Package, LintianFindsNoErrorsOrWarningsEvenPedantic) {
    // Pedantic tags are printed but do not fail the run; only errors and warnings do. The display
    // limit of 0 lists each occurrence of a tag, and the time limit is raised from 60 to 110
    // seconds.
    ProcessResult lint = RunLimited({"lintian", "--pedantic", "--fail-on", "error,warning",
                                     "--tag-display-limit", "0", TheDeb()},
                                    110);
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    // The first check finds a tag at the start of a later line. The second is for the very first
    // line, which has no newline before it.
    for (const char* kind : {"E: ", "W: "}) {
        EXPECT_EQ(lint.output.find(std::string("\n") + kind), std::string::npos) << lint.output;
        EXPECT_NE(lint.output.rfind(kind, 0), 0u) << lint.output;
    }
}

// Control-flow protection shows as a property note that the linker keeps only when every
// object carries it; where the system's own start files have none (Debian 12: no program on
// it shows the note), the check is that our code has the landing instructions instead.
TEST(Package, BinariesCarryDebiansHardening) {
    // The pipeline's exit status is that of grep, 0 when the start file carries the note. A
    // failure of any other kind counts as "not marked" and selects the second way of checking
    // below.
    const bool startFilesMarked =
        Shell("readelf -n \"$(gcc -print-file-name=Scrt1.o)\" | grep -q 'x86 feature: IBT'", {})
            .exitCode == 0;
    for (const std::string& program : {Cli, Window}) {
        if (startFilesMarked) {
            ProcessResult check = RunLimited({"hardening-check", program});
            EXPECT_EQ(check.exitCode, 0) << check.output;
            continue;
        }
        // Only the control-flow check is switched off here; the other hardening checks still have
        // to pass.
        ProcessResult check = RunLimited({"hardening-check", "--nocfprotection", program});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        ProcessResult landings = Shell("objdump -d \"$1\" | grep -c endbr64", {program});
        // std::stoi throws on an empty string, so a "0" goes in front: no output becomes 0, and
        // "153" becomes "0153", which is still read as 153. grep -c counts lines, and the
        // disassembly has one instruction to a line.
        EXPECT_GT(std::stoi("0" + Trimmed(landings.output)), 100) << program;
    }
}

TEST(Package, IsUnderTheMitLicence) {
    const std::string copyright = ReadWholeFile(Root + "/usr/share/doc/spedora/copyright");
    EXPECT_NE(copyright.find("Copyright: 2026 the Spedora authors"), std::string::npos);
    // The search text spans a line break: the licence text must follow its short name directly, on
    // a continuation line that starts with one blank.
    EXPECT_NE(copyright.find("License: Expat\n Permission is hereby granted"), std::string::npos)
        << copyright;
}

TEST(Package, SoftwareCentreEntryValidates) {
    // With --no-net the validator does not try the links in the file, so the result does not
    // depend on a connection.
    ProcessResult check = RunLimited({"appstreamcli", "validate", "--no-net", Metainfo});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // The output is searched as well, so that a printed warning fails the test even when the exit
    // code is 0.
    EXPECT_EQ(check.output.find("W: "), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find("E: "), std::string::npos) << check.output;
    const std::string entry = ReadWholeFile(Metainfo);
    EXPECT_NE(entry.find("<launchable type=\"desktop-id\">spedora.desktop</launchable>"),
              std::string::npos);
    // The closing quote keeps version 1.2 from matching a release entry 1.20. The entry may stand
    // anywhere in the list of releases.
    EXPECT_NE(entry.find(std::string("<release version=\"") + SpedoraVersion + "\""),
              std::string::npos)
        << entry;
}

TEST(Package, DependenciesResolveForApt) {
    // --simulate works out the dependencies without installing anything. They are resolved against
    // the package sources set up on this machine, so a dependency unknown to those fails the test.
    ProcessResult apt =
        RunLimited({"apt-get", "install", "--simulate", "--no-install-recommends", TheDeb()});
    EXPECT_EQ(apt.exitCode, 0) << apt.output;
    EXPECT_NE(apt.output.find("spedora"), std::string::npos) << apt.output;
}

TEST(DesktopEntry, ValidatesAndStartsTheInstalledWindowWithItsIcon) {
    ProcessResult check = RunLimited({"desktop-file-validate", DesktopEntry});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // Hints and warnings that leave the exit code at 0 must not appear either.
    EXPECT_EQ(check.output, "");

    const std::string entry = ReadWholeFile(DesktopEntry);
    // The value has to be the bare program name, without arguments, since the next line appends it
    // to usr/bin. The comparison also catches a missing key: that gives "", and the bare folder
    // usr/bin/ would exist.
    EXPECT_EQ(DesktopValue(entry, "Exec"), "spedora");
    EXPECT_TRUE(fs::exists(Root + "/usr/bin/" + DesktopValue(entry, "Exec")));
    // An icon is named without folder or extension, as a desktop looks it up in the icon theme.
    const std::string icon = DesktopValue(entry, "Icon");
    EXPECT_TRUE(fs::exists(Root + "/usr/share/icons/hicolor/scalable/apps/" + icon + ".svg"))
        << icon;
    EXPECT_NE(DesktopValue(entry, "Name[it]"), "");
    EXPECT_NE(DesktopValue(entry, "Comment[it]"), "");
    // With a ";" in front, the first category is enclosed by separators like the others:
    // "Network;FileTransfer;" becomes ";Network;FileTransfer;". Searching for ";Network;" then
    // cannot match part of a longer name.
    const std::string categories = ";" + DesktopValue(entry, "Categories");
    EXPECT_NE(categories.find(";Network;"), std::string::npos) << categories;
    EXPECT_NE(categories.find(";FileTransfer;"), std::string::npos) << categories;
}

TEST(Installed, ProgramsShowTheProjectVersion) {
    for (const auto& [program, name] :
         {std::pair{Cli, "spedora-cli"}, std::pair{Window, "spedora"}}) {
        ProcessResult version = RunLimited({program, "--version"});
        EXPECT_EQ(version.exitCode, 0) << name;
        // The whole output is compared, so an extra line, for instance a warning from a library,
        // fails the test.
        EXPECT_EQ(version.output, std::string(name) + " " + SpedoraVersion + "\n");
    }
}

// A section of a rendered manual page: from its heading to the next heading.
std::string Section(const std::string& shown, const std::string& heading) {
    // The heading must fill a line of its own from the first column, so the same word inside a
    // paragraph is not taken for it. A missing heading gives "", which fails the callers'
    // comparisons.
    const auto start = shown.find("\n" + heading + "\n");
    if (start == std::string::npos)
        return "";
    std::smatch next;
    // The 2 stands for the newlines before and after the heading. The section then runs until a
    // line that has a capital letter in its first column; indented body lines do not end it.
    const std::string rest = shown.substr(start + heading.size() + 2);
    if (std::regex_search(rest, next, std::regex("\n[A-Z]")))
        return rest.substr(0, std::size_t(next.position(0)));
    return rest;
}

TEST(ManPages, RenderWithoutWarningsAndDescribeWhatTheHelpLists) {
    for (const auto& [program, page] : {std::pair{Cli, CliPage}, std::pair{Window, WindowPage}}) {
        // The order of the redirections matters: stderr is first pointed at the captured output
        // and only then is stdout discarded, so just the warnings are left. The other way round,
        // both would vanish.
        ProcessResult warnings = Shell(
            "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \"$1\" 2>&1 >/dev/null", {page});
        EXPECT_EQ(warnings.output, "") << page;

        const std::string help = InstalledHelp(program);
        const std::string shown = RenderedPage(page);
        EXPECT_NE(shown.find(std::string("Spedora ") + SpedoraVersion), std::string::npos) << page;
        // The options the help lists are the ones the page's OPTIONS section describes.
        EXPECT_EQ(HelpOptions(Section(shown, "OPTIONS")), HelpOptions(help)) << page;
        const std::string environment = Section(shown, "ENVIRONMENT");
        // The help writes these names with a leading $, which the capture group leaves out. The
        // check goes one way: the page may describe more settings than the help names.
        for (const auto& setting : Matches(help, R"(\$(SPEDORA_[A-Z_]+))"))
            EXPECT_NE(environment.find(setting), std::string::npos)
                << setting << " missing from " << page;
    }

    // Every exit status that the command line's help names has its paragraph.
    const std::string help = InstalledHelp(Cli);
    // If the help lacks this heading, find returns npos and substr throws, which fails the test.
    const std::string codes = help.substr(help.find("Exit status:"));
    const std::string section = Section(RenderedPage(CliPage), "EXIT STATUS");
    // A code is a number with a blank after it, so "Exit status: 0 done, 1 refused" would give 0
    // and 1. On the page each must start an indented line and be followed by a capital letter.
    for (const auto& code : Matches(codes, R"((?:^|[ :\n])(\d+) )"))
        EXPECT_TRUE(std::regex_search(section, std::regex("(^|\n) +" + code + " +[A-Z]")))
            << "exit status " << code << " missing from\n"
            << section;
}

// The window speaks Italian, and so does its page: the same options and settings in Italian
// headings.
TEST(ManPages, TheWindowsPageIsInItalianToo) {
    ProcessResult warnings = Shell(
        "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \"$1\" 2>&1 >/dev/null",
        {ItalianWindowPage});
    EXPECT_EQ(warnings.output, "");
    const std::string shown = RenderedPage(ItalianWindowPage);
    EXPECT_NE(shown.find(std::string("Spedora ") + SpedoraVersion), std::string::npos);
    EXPECT_EQ(HelpOptions(Section(shown, "OPZIONI")), HelpOptions(InstalledHelp(Window)));
    const std::string environment = Section(shown, "AMBIENTE");
    // The names come from the whole rendered English page, where the word boundaries find them
    // without a $. The test above holds that page to the help, and this one holds the Italian page
    // to the English one.
    for (const auto& setting : Matches(RenderedPage(WindowPage), R"(\b(SPEDORA_[A-Z_]+)\b)"))
        EXPECT_NE(environment.find(setting), std::string::npos) << setting;
}

// The completions offered for a command line whose last word is being typed, in `cwd`.
std::set<std::string> Completions(std::vector<std::string> words, const std::string& cwd) {
    const std::string script = R"(cd "$1" && source "$2" || exit 1
        shift 2
        fn=$(complete -p spedora-cli | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        "$fn" spedora-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\n' "${COMPREPLY[@]}")";
    // The folder and the completion file become $1 and $2, which `shift 2` removes; "spedora-cli"
    // then takes index 0 of COMP_WORDS, where bash puts the command.
    words.insert(words.begin(), {cwd, Completion, "spedora-cli"});
    ProcessResult result = Shell(script, words);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return Lines(result.output);
}

TEST(Completion, OffersTheHelpsOptionsTheCommandsAndLocalFilesWhereTheyGo) {
    // "other" must not be offered for "fi", and the blank in "file one.bin" shows whether a name
    // survives as one completion.
    testsupport::TempDir folder;
    folder.write("file one.bin", "1");
    folder.write("fine.txt", "2");
    folder.write("other", "3");
    const std::set<std::string> files = {"file one.bin", "fine.txt"};

    // Only long options can complete a word that already begins with "--", so the short ones from
    // the help are left out.
    std::set<std::string> longOptions;
    for (const auto& option : HelpOptions(InstalledHelp(Cli)))
        if (option.rfind("--", 0) == 0)
            longOptions.insert(option);

    struct Case {
        std::vector<std::string> words;
        std::set<std::string> offered;
    };
    // Bash splits a line at "=", so "--port=21" reaches the function as the three words "--port",
    // "=" and "21". The function has to step over options and their values to count the operands:
    // for send the third is a local file, for receive it is a remote name and the fourth is local.
    const std::vector<Case> cases = {
        {{"--"}, longOptions},
        {{""}, {"send", "receive", "list"}},
        {{"list", "127.0.0.1", "pu"}, {}}, // a remote folder
        {{"-p", "21", "--passive", "re"}, {"receive"}},
        {{"--port", ""}, {}},
        {{"--user", "an"}, {}},
        {{"send", "127.0.0.1", "fi"}, files},
        {{"receive", "127.0.0.1", "fi"}, {}}, // a remote name
        {{"receive", "127.0.0.1", "pub/x", "fi"}, files},
        {{"--port", "=", "21", "send", "h", "fi"}, files},
        {{"-t", "0", "--", "send", "h", "fi"}, files},
        {{"send", "h", "fine.txt", "re"}, {}}, // the remote name again
    };
    for (const auto& c : cases) {
        // The brackets make empty words and blanks visible in the failure message.
        std::string line;
        for (const auto& w : c.words)
            line += "[" + w + "]";
        EXPECT_EQ(Completions(c.words, folder.path()), c.offered) << line;
    }
}

TEST(Installed, CliSendsAndReceivesThroughARealServer) {
    testsupport::FtpServer server(testsupport::FtpServerKind::Pyftpdlib);
    testsupport::TempDir work;
    // 200 * 1024 + 3 is 204803 bytes, so the data does not end on a 1024-byte boundary and the
    // last block is a partial one.
    const std::string bytes = RandomBytes(200 * 1024 + 3, 7);
    work.write("out.bin", bytes);
    const std::string port = std::to_string(server.port());

    ProcessResult sent = RunLimited({Cli, "-q", "-p", port, "-t", "5000", "send", "127.0.0.1",
                                     work.file("out.bin"), server.remote("up.bin")});
    ASSERT_EQ(sent.exitCode, 0) << sent.output;
    ASSERT_TRUE(server.hasFile("up.bin"));
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two binary strings of 200 KB.
    EXPECT_TRUE(server.readFile("up.bin") == bytes);

    // The download asks for --passive and the upload does not, so the two transfers together cover
    // both settings. What comes back is compared with the original bytes.
    ProcessResult received =
        RunLimited({Cli, "-q", "-p", port, "-t", "5000", "--passive", "receive", "127.0.0.1",
                    server.remote("up.bin"), work.file("back.bin")});
    ASSERT_EQ(received.exitCode, 0) << received.output;
    EXPECT_TRUE(work.read("back.bin") == bytes);
}

} // namespace
