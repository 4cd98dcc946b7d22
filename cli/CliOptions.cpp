/*
 * Turns the words of a command line into a CliParseResult: a run with its options filled in, a
 * request for help or the version, or a usage error with its text. ParseCommandLine hands the
 * words to a Parser, which first takes the options out of all of them and only then reads the
 * remaining operands, so options may stand before, between or after the operands. Long and short
 * spellings meet in SetValue, which holds the ranges. The operands then settle command, address
 * and names, and the checks across options come last. Usage and help texts are built here too.
 */
#include "CliOptions.h"

#include "FtpAddress.h"
#include "SafeReceive.h"
#include "TreePlan.h"

#include <cstddef>
#include <optional>

namespace {

// Plain decimal digits only: "+5", " 5" or "5x" are typing errors on a command line.
std::optional<std::int64_t> ParseNumber(const std::string& text) {
    // Ten digits at most, so the largest value, 9999999999, fits an int64 and the sum below cannot
    // overflow. Leading zeros count as digits: "0021" gives 21, but eleven characters are refused
    // whatever they spell.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        // A minus sign is refused here as well, so no caller gets a negative number. That is why
        // the time-out and --retries are checked against an upper limit only.
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Good for one Run: the position, the stop flag and the result are members that the methods share.
// A method that finds an error calls Fail and returns, and its callers look at stop_ or at a
// returned value before they go on.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    CliParseResult Run() {
        std::vector<std::string> operands;
        bool optionsEnded = false;
        // Value may move pos_ on to take the word after an option, so this loop must not keep a
        // position of its own. For "-p 2121 list host" it sees -p, list and host, but never 2121.
        for (pos_ = 0; pos_ < args_.size() && !stop_; ++pos_) {
            const std::string& arg = args_[pos_];
            // A lone "-" is shorter than two characters and so is an operand, which lets it stand
            // for standard output as LOCAL_NAME. After "--" even a word such as "-x.txt" is a
            // name.
            if (optionsEnded || arg.size() < 2 || arg[0] != '-')
                operands.push_back(arg);
            else if (arg == "--")
                optionsEnded = true;
            else if (arg.compare(0, 2, "--") == 0)
                LongOption(arg.substr(2));
            else
                ShortOptions(arg.substr(1));
        }
        // Operands are not looked at after an error or a Finish, so "--help" works without a
        // command.
        if (stop_)
            return result_;
        // By now every option is known, so the operand rules can rely on recursive, portGiven and
        // userGiven wherever those options stood on the line.
        TakeOperands(operands);
        return result_;
    }

private:
    void Fail(const std::string& error) {
        // The first error wins. Callers may therefore report a general error after a more exact
        // one without overwriting it, and an error cannot replace a help or version request
        // already accepted.
        if (stop_)
            return;
        result_.outcome = CliParseOutcome::UsageError;
        result_.error = error;
        stop_ = true;
    }

    // Stops the parse at once, so word order decides: "-h -x" shows the help, while "-x -h"
    // reports the unknown option -x.
    void Finish(CliParseOutcome outcome) {
        result_.outcome = outcome;
        stop_ = true;
    }

    // The value of an option: the rest of its word, or else the next word.
    std::optional<std::string> Value(const std::string& name, const std::string& attached) {
        if (!attached.empty())
            return attached;
        // The next word is taken whatever it looks like: in "-p -v" the port's value is "-v",
        // which SetValue then refuses, and -v does not act as a flag. Moving pos_ keeps Run from
        // reading the word a second time.
        if (pos_ + 1 < args_.size())
            return args_[++pos_];
        Fail("option '" + name + "' needs a value");
        return std::nullopt;
    }

    // The letter only selects a case and is not always a short option: 'r' here means --retries
    // and 'P' --parallel, both reached from LongOption alone. The short -r goes to Flag and means
    // recursive. The name is passed along for the error text.
    void SetValue(char option, const std::string& name, const std::string& value) {
        CliOptions& o = result_.options;
        if (option == 'u') {
            // Found now, before a password is asked for: such a name could smuggle in a command.
            if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
                return Fail("invalid character (CR, LF or NUL) in the user name '" + value + "'");
            // An empty name counts as none, as an empty SPEDORA_FTP_USER does.
            o.user = value;
            // ResolveLogin looks into the netrc file only while userGiven is false. With -u ""
            // that lookup, and after it the environment, still decides the user, and a user in the
            // URL raises no conflict.
            o.userGiven = !value.empty();
            return;
        }
        auto number = ParseNumber(value);
        if (option == 'p') {
            if (!number || *number < 1 || *number > 65535)
                return Fail("invalid port '" + value + "' (1 to 65535)");
            o.port = std::int32_t(*number);
            o.portGiven = true;
        } else if (option == 't') {
            // Ten digits can exceed 32 bits, so the limit is tested before the cast: 2147483647
            // passes and 2147483648 is refused. Zero is accepted and means no limit.
            if (!number || *number > INT32_MAX)
                return Fail("invalid time-out '" + value + "' (milliseconds, 0 for none)");
            o.timeoutMs = std::int32_t(*number);
        } else if (option == 'r') {
            if (!number || *number > 100)
                return Fail("invalid --retries '" + value + "' (0 to 100)");
            o.retries = int(*number);
        } else if (option == 'P') {
            if (!number || *number < 1 || *number > MaxParallel)
                return Fail("invalid --parallel '" + value + "' (1 to " +
                            std::to_string(MaxParallel) + ")");
            o.parallel = int(*number);
        } else {
            Fail("unknown option '" + name + "'");
        }
    }

    bool Flag(char option) {
        CliOptions& o = result_.options;
        switch (option) {
        case 'v': o.verbose = true; return true;
        case 'q': o.quiet = true; return true;
        case 'r': o.recursive = true; return true;
        case 'h': Finish(CliParseOutcome::Help); return true;
        default: return false;
        }
    }

    // Flags may be joined, and an option with a value takes the rest of the word: "-vp2121" sets
    // verbose and then the port 2121. In "-pv" the "v" is the port's value, not a flag. The loop
    // also ends on stop_, so nothing after the "h" in "-hx" is read.
    void ShortOptions(const std::string& letters) {
        for (std::size_t i = 0; i < letters.size() && !stop_; ++i) {
            char c = letters[i];
            std::string name = std::string("-") + c;
            if (c == 'p' || c == 'u' || c == 't') {
                if (auto value = Value(name, letters.substr(i + 1)))
                    SetValue(c, name, *value);
                return;
            }
            if (!Flag(c))
                Fail("unknown option '" + name + "'");
        }
    }

    void LongOption(const std::string& word) {
        std::string name = word;
        std::optional<std::string> attached;
        // Only the first '=' separates, so "--user=a=b" gives the value "a=b". The optional tells
        // "--user=" (an empty value) from "--user" (no value yet), a difference the code below
        // depends on.
        if (auto eq = word.find('='); eq != std::string::npos) {
            name = word.substr(0, eq);
            attached = word.substr(eq + 1);
        }
        const std::string shown = "--" + name;
        std::string tlsError;
        auto nextWord = [&] { return Value(shown, ""); };
        // The TLS options get the first look at each long name. The next word is passed as a
        // function rather than a value, so that it is consumed only if the option really asks for
        // it; fetching it beforehand would swallow the word after an ordinary flag.
        if (ParseTlsOption(name, attached, nextWord, result_.options.tls, tlsError)) {
            if (!tlsError.empty())
                Fail(tlsError);
            return;
        }
        struct Valued {
            const char* name;
            char option;
        };
        for (Valued v : {Valued{"port", 'p'}, Valued{"user", 'u'}, Valued{"timeout", 't'},
                         Valued{"retries", 'r'}, Valued{"parallel", 'P'}}) {
            if (name != v.name)
                continue;
            if (attached) {
                // An empty value after '=' is an error rather than a reason to take the next word:
                // "--port= list" must not read "list" as the port. Only --user accepts it, as a
                // way of naming no user.
                if (attached->empty() && v.option != 'u')
                    return Fail("option '" + shown + "' needs a value");
                return SetValue(v.option, shown, *attached);
            }
            if (auto value = Value(shown, ""))
                SetValue(v.option, shown, *value);
            return;
        }
        if (name == "verify") {
            const std::optional<std::string> value = attached ? attached : Value(shown, "");
            if (!value)
                return;
            const std::optional<TVerifyMode> mode = ParseVerifyMode(*value);
            if (!mode)
                return Fail("invalid --verify '" + *value + "' (auto, require or off)");
            result_.options.verify = *mode;
            result_.options.verifyGiven = true;
            return;
        }
        // An empty file name is refused in both spellings, because NetrcPath takes an empty
        // netrcFile to mean that the option was not given and would turn to $NETRC or the home
        // folder. When Value has failed, neither test below applies and its error stands.
        if (name == "netrc-file") {
            const std::optional<std::string> value = attached ? attached : Value(shown, "");
            if (value && value->empty())
                return Fail("option '" + shown + "' needs a value");
            if (value)
                result_.options.netrcFile = *value;
            return;
        }
        // From here on the names are plain flags, so the options with values must be handled above
        // this line. "--verbose=no" is refused instead of being taken for "--verbose".
        if (attached)
            return Fail("option '" + shown + "' takes no value");
        CliOptions& o = result_.options;
        if (name == "passive")
            o.passive = true;
        else if (name == "active")
            o.active = true;
        else if (name == "no-resume")
            o.noResume = true;
        else if (name == "resume")
            o.resume = true;
        else if (name == "raw")
            o.raw = true;
        else if (name == "recursive")
            o.recursive = true;
        else if (name == "no-netrc")
            o.noNetrc = true;
        else if (name == "verbose")
            o.verbose = true;
        else if (name == "quiet")
            o.quiet = true;
        else if (name == "help")
            Finish(CliParseOutcome::Help);
        else if (name == "version")
            Finish(CliParseOutcome::Version);
        else
            Fail("unknown option '" + shown + "'");
    }

    // Brings the accepted spellings into one order, with the host or URL in rest[0], then fills in
    // the options. The forms for several files branch off early, since their operands mean
    // something else; what is left is one file sent or received.
    void TakeOperands(const std::vector<std::string>& operands) {
        if (operands.empty())
            return Fail("missing command (send, receive or list)");
        CliOptions& o = result_.options;
        const std::string& command = operands[0];
        if (command == "send")
            o.command = CliCommand::Send;
        else if (command == "receive")
            o.command = CliCommand::Receive;
        else if (command == "list")
            o.command = CliCommand::List;
        else
            return Fail("unknown command '" + command + "'");
        std::vector<std::string> rest(operands.begin() + 1, operands.end());
        if (o.command == CliCommand::List)
            return TakeListOperands(rest);
        // "send FILE URL" as other clients take it: the URL stands where HOST would.
        if (o.command == CliCommand::Send && rest.size() >= 2 && IsUrl(rest.back()) &&
            (rest.size() > 2 || o.recursive))
            return TakeSeveralToSend(rest);
        if (o.command == CliCommand::Send && rest.size() >= 2 && IsUrl(rest[1]) && !IsUrl(rest[0]))
            std::swap(rest[0], rest[1]);
        if (rest.empty())
            return Fail("'" + command + "' needs a host");
        TFtpAddress address;
        try {
            address = ParseFtpAddress(rest[0]);
        } catch (const EAddressError& e) {
            return Fail(e.Message);
        }
        // Besides -r, a pattern in the remote name makes a receive one of several files. That name
        // is the URL's path, or the second operand when the address has no path, as in "receive
        // host '*.txt'". A pattern character in LOCAL_NAME after a URL with a path does not count.
        if (o.command == CliCommand::Receive &&
            (o.recursive || HasPattern(address.Path) ||
             (address.Path.empty() && rest.size() > 1 && HasPattern(rest[1]))))
            return TakeSeveralToReceive(rest, address);
        // A send -r whose last operand is a URL was handled above unless that URL stood alone, so
        // what arrives here lacks either the folders or the closing URL.
        if (o.command == CliCommand::Send && o.recursive)
            return Fail("send -r takes its folders before a URL: send -r FOLDER... URL/");
        // A URL's path is the remote name (a folder: the sent file goes into it).
        const bool urlNamesFile = !address.Path.empty() && !address.PathIsFolder();
        // Puts the path where "receive HOST REMOTE_NAME" has it: a URL of a file followed by
        // "b.txt" becomes URL, path, "b.txt". The counts below are taken after this, so a URL of a
        // file suffices alone, and two more names after it are too many.
        if (o.command == CliCommand::Receive && urlNamesFile)
            rest.insert(rest.begin() + 1, address.Path);
        if (rest.size() < 2)
            return Fail("'" + command + "' needs a host and a file name");
        if (rest.size() > 3)
            return Fail("too many arguments for '" + command + "'");
        if (!TakeAddress(address))
            return;
        const std::string third = rest.size() > 2 ? rest[2] : std::string();
        if (o.command == CliCommand::Send) {
            o.localPath = rest[1];
            if (!third.empty() && !address.Path.empty())
                return Fail("the remote name is given twice, in the URL and as REMOTE_NAME");
            o.remoteName = third;
            // A path that names a file is the remote name itself; a folder path gets the last part
            // of the local path added. For "docs/a.txt" rfind gives 4 and substr(5) "a.txt"; for
            // "a.txt" it gives npos, and npos + 1 wraps to 0, which keeps the whole name. With
            // neither path nor REMOTE_NAME, remoteName stays empty.
            if (urlNamesFile)
                o.remoteName = address.Path;
            else if (address.PathIsFolder())
                o.remoteName = address.Path + o.localPath.substr(o.localPath.rfind('/') + 1);
        } else {
            o.remoteName = rest[1];
            o.localPath = third;
        }
        if (o.command == CliCommand::Send && o.localPath.empty())
            return Fail("the file to send has no name");
        if (o.command == CliCommand::Receive && o.remoteName.empty())
            return Fail("the file to receive has no name");
        // An empty LOCAL_NAME counts as one left out. A remote name from which no local name can
        // be made is a usage error here, before any connection, and the text asks for the missing
        // operand.
        if (o.command == CliCommand::Receive && o.localPath.empty()) {
            // Only the last part of the remote path: the file lands in the current folder.
            try {
                o.localPath = LocalNameFor(o.remoteName);
            } catch (const ERemoteName& e) {
                return Fail(e.Message + "; give LOCAL_NAME");
            }
        }
        CheckAndRun();
    }

    // What every command checks last.
    void CheckAndRun() {
        CliOptions& o = result_.options;
        if (o.resume && o.noResume)
            return Fail("--resume and --no-resume exclude each other");
        if (o.resume && o.several)
            return Fail("--resume goes with one file; several files replace what differs");
        if (o.parallel > 1 && !o.several)
            return Fail("--parallel goes with several files or a tree");
        if (const std::string error = CheckTlsOptions(o.tls); !error.empty())
            return Fail(error);
        if (o.passive && o.active)
            return Fail("--passive and --active exclude each other");
        result_.outcome = CliParseOutcome::Run;
    }

    // send [-r] LOCAL... URL/: the URL names the folder they go into.
    void TakeSeveralToSend(const std::vector<std::string>& rest) {
        CliOptions& o = result_.options;
        TFtpAddress address;
        try {
            address = ParseFtpAddress(rest.back());
        } catch (const EAddressError& e) {
            return Fail(e.Message);
        }
        // Several files cannot share one remote file name, so the path must be a folder or be
        // absent. The message shows the address without its password, which would otherwise appear
        // on the terminal.
        if (!address.Path.empty() && !address.PathIsFolder())
            return Fail("several files go into a folder: end the URL with '/' (" +
                        address.WithoutPassword() + "/)");
        if (!TakeAddress(address))
            return;
        o.several = true;
        // The last operand is the URL, and the others are local paths in the order given. Each is
        // checked for being empty, as "send '' b.txt URL/" could otherwise pass a nameless file
        // on.
        o.localPaths.assign(rest.begin(), rest.end() - 1);
        for (const std::string& path : o.localPaths)
            if (path.empty())
                return Fail("a file to send has no name");
        o.remoteName = address.Path;
        CheckAndRun();
    }

    // receive -r URL/ [LOCAL_FOLDER], receive URL/PATTERN [LOCAL_FOLDER], or the same with
    // HOST FOLDER (or HOST PATTERN).
    void TakeSeveralToReceive(std::vector<std::string> rest, const TFtpAddress& address) {
        CliOptions& o = result_.options;
        if (!address.Path.empty())
            rest.insert(rest.begin() + 1, address.Path);
        else if (!IsUrl(rest[0]) && rest.size() < 2)
            return Fail("'receive -r' needs a host and a folder");
        else if (IsUrl(rest[0]))
            rest.insert(rest.begin() + 1, std::string()); // the login's own folder
        if (rest.size() > 3)
            return Fail("too many arguments for 'receive'");
        if (!TakeAddress(address))
            return;
        o.several = true;
        o.remoteName = rest[1];
        o.localPath = rest.size() > 2 && !rest[2].empty() ? rest[2] : std::string(".");
        CheckAndRun();
    }

    // list HOST [FOLDER], or list URL whose path is the folder.
    void TakeListOperands(const std::vector<std::string>& rest) {
        CliOptions& o = result_.options;
        if (rest.empty())
            return Fail("'list' needs a host");
        if (rest.size() > 2)
            return Fail("too many arguments for 'list'");
        TFtpAddress address;
        try {
            address = ParseFtpAddress(rest[0]);
        } catch (const EAddressError& e) {
            return Fail(e.Message);
        }
        // Only one place may name the folder. With neither, remoteName is empty, which stands for
        // the login's own folder.
        if (rest.size() == 2 && !address.Path.empty())
            return Fail("the folder is given twice, in the URL and as FOLDER");
        if (!TakeAddress(address))
            return;
        o.remoteName = rest.size() == 2 ? rest[1] : address.Path;
        if (const std::string error = CheckTlsOptions(o.tls); !error.empty())
            return Fail(error);
        if (o.passive && o.active)
            return Fail("--passive and --active exclude each other");
        result_.outcome = CliParseOutcome::Run;
    }

    static bool IsUrl(const std::string& text) { return text.find("://") != std::string::npos; }

    // Host, port, login and TLS mode from the address; what disagrees with an option fails.
    bool TakeAddress(const TFtpAddress& address) {
        CliOptions& o = result_.options;
        o.host = address.Host;
        // Port 0 means that the address names none, and the one from -p or the default stays.
        // Naming the same port twice is fine: "-p 2121" goes with "host:2121" but not with
        // "host:2122".
        if (address.Port != 0) {
            if (o.portGiven && o.port != address.Port) {
                Fail("the port in '" + address.WithoutPassword() + "' and -p " +
                     std::to_string(o.port) + " disagree");
                return false;
            }
            o.port = address.Port;
            o.portGiven = true;
        }
        if (!address.User.empty()) {
            if (o.userGiven && o.user != address.User) {
                Fail("the user in the URL and -u " + o.user + " disagree");
                return false;
            }
            o.user = address.User;
            o.userGiven = true;
        }
        // ResolveLogin uses a password marked as given before it tries the environment or the
        // terminal, and a netrc entry does not replace it.
        if (address.HasPassword) {
            o.password = address.Password;
            o.passwordGiven = true;
        }
        if (address.Implicit) {
            if (o.tls.mode != CliTlsMode::Auto && o.tls.mode != CliTlsMode::Implicit) {
                Fail("ftps:// speaks TLS from the first byte; it cannot go with this --tls");
                return false;
            }
            o.tls.mode = CliTlsMode::Implicit;
        }
        return true;
    }

    // A reference, not a copy: the caller's words must outlive the Parser. ParseCommandLine
    // ensures this by using a temporary Parser within one statement and returning the result by
    // value.
    const std::vector<std::string>& args_;
    std::size_t pos_ = 0;
    bool stop_ = false;
    CliParseResult result_;
};

} // namespace

CliParseResult ParseCommandLine(const std::vector<std::string>& args) {
    return Parser(args).Run();
}

// The short text for a usage error. PlainHelpText repeats these command forms word for word, so a
// changed form has to be edited in both.
std::string UsageText() {
    return "Usage: spedora-cli [OPTIONS] send HOST LOCAL_PATH [REMOTE_NAME]\n"
           "       spedora-cli [OPTIONS] send LOCAL_PATH URL\n"
           "       spedora-cli [OPTIONS] receive HOST REMOTE_NAME [LOCAL_NAME]\n"
           "       spedora-cli [OPTIONS] receive URL [LOCAL_NAME]\n"
           "       spedora-cli [OPTIONS] send [-r] LOCAL_PATH... URL/\n"
           "       spedora-cli [OPTIONS] receive -r URL/ [LOCAL_FOLDER]\n"
           "       spedora-cli [OPTIONS] receive URL/PATTERN [LOCAL_FOLDER]\n"
           "       spedora-cli [OPTIONS] list HOST [FOLDER]\n"
           "Try 'spedora-cli --help' for more information.\n";
}

namespace {
// The defaults and ranges in this text are written out by hand, not taken from the options or from
// MaxParallel, so a limit changed in the parser must be changed here as well.
std::string PlainHelpText() {
    return "Usage: spedora-cli [OPTIONS] send HOST LOCAL_PATH [REMOTE_NAME]\n"
           "       spedora-cli [OPTIONS] send LOCAL_PATH URL\n"
           "       spedora-cli [OPTIONS] receive HOST REMOTE_NAME [LOCAL_NAME]\n"
           "       spedora-cli [OPTIONS] receive URL [LOCAL_NAME]\n"
           "       spedora-cli [OPTIONS] send [-r] LOCAL_PATH... URL/\n"
           "       spedora-cli [OPTIONS] receive -r URL/ [LOCAL_FOLDER]\n"
           "       spedora-cli [OPTIONS] receive URL/PATTERN [LOCAL_FOLDER]\n"
           "       spedora-cli [OPTIONS] list HOST [FOLDER]\n"
           "\n"
           "Sends files to an FTP server or receives them from it, in binary mode, or lists\n"
           "a folder of the server.\n"
           "HOST is host, host:port or [v6]:port; a URL is ftp://[user@]host[:port]/path\n"
           "or ftps://... (TLS from the first byte, port 990), its path the remote file,\n"
           "or with a final '/' the folder a sent file goes into.\n"
           "send stores LOCAL_PATH as REMOTE_NAME (default: the file's own name). Where the\n"
           "server holds a shorter copy that its checksum shows to be this file's\n"
           "beginning, only the rest is sent.\n"
           "receive writes REMOTE_NAME into LOCAL_NAME (default: the part of the remote name\n"
           "after its last '/', in the current folder). It writes LOCAL_NAME.part and gives\n"
           "it its name once it is whole (and checked, where the server can check it); a\n"
           "later receive continues LOCAL_NAME.part. An existing LOCAL_NAME is continued\n"
           "only when the server shows it is the remote file's beginning; otherwise the\n"
           "receive fails and leaves it untouched (--resume continues it, --no-resume\n"
           "replaces it).\n"
           "Several files: send LOCAL_PATH... URL/ sends each file into the URL's folder over\n"
           "one login; with -r each folder goes as a tree below it (folders made as needed).\n"
           "receive -r URL/ receives the remote folder as a tree into LOCAL_FOLDER/<its name>\n"
           "(default: the current folder); receive URL/PATTERN ('*', '?', '[...]' in the\n"
           "last part) receives the matching files into LOCAL_FOLDER (folders too with -r).\n"
           "Running the same command again moves only what is missing: a file whole on the\n"
           "other side (same size and the server's checksum, else same size and time) is\n"
           "skipped, a partial one continued, a different one replaced (named on a warning\n"
           "line). Each failed file is one line; a summary ends; exit status 1 if any\n"
           "failed. Names from the server that are not one plain name ('/', '..', CR, LF)\n"
           "and links on the server are skipped; local links out of a folder sent too.\n"
           "list prints what FOLDER (default: the login's own; or the URL's path) holds, one\n"
           "entry a line: kind (file, folder, link, other, unknown), size in bytes,\n"
           "modification time (ISO 8601, Z for UTC), name, and for a link its target,\n"
           "tab-separated, '-' where the server tells nothing; control characters, tabs and\n"
           "line breaks in names are shown escaped. A line the server wrote in a form not\n"
           "understood is listed as unknown with the whole line as its name.\n"
           "\n"
           "Options:\n"
           "  -p, --port N        server port (default 21)\n"
           "      --passive       passive data connections only\n"
           "      --active        active data connections only (default: active first, and\n"
           "                      passive when active mode cannot connect, or the reverse)\n"
           "  -u, --user NAME     user name (default: the netrc entry of the host, else\n"
           "                      $SPEDORA_FTP_USER, else anonymous)\n"
           "      --netrc-file FILE  read logins from FILE (default: $NETRC, else ~/.netrc)\n"
           "      --no-netrc      read no netrc file\n"
           "  -t, --timeout MS    time limit of every wait (connect, reply, data), 0 for\n"
           "                      none (default 5000)\n"
           "      --retries N     after a broken link, log in again and continue up to N\n"
           "                      times, after pauses of 2, 4, 8... seconds (at most 30;\n"
           "                      none begins after 10 minutes); 0 for none (default 5)\n"
           "      --resume        continue LOCAL_NAME even when the server cannot show it\n"
           "                      is the remote file's beginning\n"
           "      --no-resume     receive the whole file anew, replacing LOCAL_NAME; send:\n"
           "                      send the whole file even where the server holds its\n"
           "                      beginning\n"
           "      --verify MODE   check each file against the server's own checksum (HASH,\n"
           "                      XSHA256...): auto (default; where the server offers one),\n"
           "                      require (a file that cannot be checked fails) or off;\n"
           "                      default from $SPEDORA_FTP_VERIFY. A resume continues only\n"
           "                      when the local part is the remote file's beginning, where\n"
           "                      the server can tell; else the file is received anew\n"
           "  -r, --recursive     send and receive folders as whole trees\n"
           "      --parallel N    several files or a tree: move up to N files at once, each\n"
           "                      over a login of its own (1 to 10; default 1)\n"
           "      --raw           list: print the server's lines as they came (escaped)\n"
           "  -v, --verbose       print the protocol dialogue on standard error\n"
           "  -q, --quiet         no progress display\n"
           "  -h, --help          show this help and exit\n"
           "      --version       show the version and exit\n"
           "\n"
           "A named user's password comes from the URL (others can read it in the process\n"
           "list: a warning says so), the netrc entry, $SPEDORA_FTP_PASSWORD, or the\n"
           "terminal (typed without echo; with no terminal the login fails). The anonymous\n"
           "login's password is $SPEDORA_FTP_ANONYMOUS_PASSWORD, else visitante; it is\n"
           "never $SPEDORA_FTP_PASSWORD. A netrc file that holds passwords must be readable\n"
           "by its owner alone.\n"
           "\n"
           "LOCAL_NAME may be a device, a FIFO or - (standard output): written straight\n"
           "through, never resumed. $SPEDORA_FTP_KEEPALIVE: seconds of silence before a TCP\n"
           "keep-alive probe (0 to 7200, 0 none; default 60).\n"
           "\n"
           "Exit status: 0 transferred, 1 transfer failed, 2 usage error, 3 connection or\n"
           "login failed (or a certificate not trusted), 130 interrupted (Ctrl+C; what was\n"
           "received stays in the file), 143 and 129 ended by SIGTERM and SIGHUP.\n";
}
} // namespace

std::string HelpText() {
    // The encryption options go before the exit statuses, which end the help.
    std::string text = PlainHelpText();
    // The marker must stay in PlainHelpText exactly as spelled: without it find returns npos and
    // insert throws std::out_of_range. The search is case-sensitive and includes the colon, so the
    // earlier "exit status 1 if any" does not match.
    text.insert(text.find("Exit status:"), TlsHelpText() + "\n");
    return text;
}
