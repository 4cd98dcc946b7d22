// The command line itself: usage errors, help and version. No server is needed: a usage error
// must be found before anything connects (the port named below never listens).
#include "CliRunner.h"
#include "SpedoraVersion.h"

#include <gtest/gtest.h>

namespace clitest {
namespace {

// One wrong command line and what it must be told. The cases run without a server, so each has to
// fail while the words are being read.
struct BadUsage {
    // Becomes part of the test's name, so it must be unique and free of blanks and hyphens.
    const char* name;
    // The words after the program's name, in order.
    std::vector<std::string> args;
    const char* error; // part of the one-line reason
};

// gtest finds this through the namespace of BadUsage, so it must stay beside the struct. A failure
// then shows the case's name instead of the raw bytes of the object.
void PrintTo(const BadUsage& c, std::ostream* os) {
    *os << c.name;
}

class CliBadUsage : public ::testing::TestWithParam<BadUsage> {};

// Exit code 2 sets a usage error apart from the 1 of a transfer that failed. The reason and the
// usage both belong on stderr, and stdout must stay empty so that a script reading it gets no
// stray text.
TEST_P(CliBadUsage, ExitsWithTwoAndTheUsage) {
    CliResult r = RunCli({.args = GetParam().args});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(GetParam().error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Usage: spedora-cli [OPTIONS] send HOST LOCAL_PATH [REMOTE_NAME]"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

// Apart from the one mistake, a line is kept valid where it can be, so the expected text can be
// pinned to that mistake. Limits are tried just outside: 0 and 65536 for a port, 0 and 11 for
// --parallel. "21x" must not pass as 21, and the "-5" after -t is read as its value, not as
// another option. A new case needs a name of its own and a part of the message that fits no other
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadUsage,
    ::testing::Values(
        BadUsage{"NoArguments", {}, "missing command"},
        BadUsage{"UnknownCommand", {"fetch", "127.0.0.1", "a"}, "unknown command 'fetch'"},
        BadUsage{"SendWithoutFile", {"send", "127.0.0.1"}, "needs a host and a file name"},
        BadUsage{"ReceiveTooMany", {"receive", "h", "a", "b", "c"}, "too many arguments"},
        BadUsage{"UnknownOption", {"--fast", "send", "h", "a"}, "unknown option '--fast'"},
        BadUsage{"UnknownShortOption", {"-x", "send", "h", "a"}, "unknown option '-x'"},
        // The password never comes from the command line.
        BadUsage{"PasswordOption", {"--password", "pw", "send", "h", "a"}, "'--password'"},
        BadUsage{"PortNotANumber", {"-p", "21x", "send", "h", "a"}, "invalid port '21x'"},
        BadUsage{"PortZero", {"--port=0", "send", "h", "a"}, "invalid port '0'"},
        BadUsage{"PortTooBig", {"--port", "65536", "send", "h", "a"}, "invalid port"},
        BadUsage{"NegativeTimeout", {"-t", "-5", "send", "h", "a"}, "invalid time-out"},
        BadUsage{"MissingValue", {"send", "h", "a", "--timeout"}, "'--timeout' needs a value"},
        BadUsage{"FlagWithValue", {"--passive=yes", "send", "h", "a"}, "takes no value"},
        BadUsage{"UnknownVerifyMode",
                 {"--verify", "sometimes", "send", "h", "a"},
                 "invalid --verify 'sometimes' (auto, require or off)"},
        BadUsage{"ListWithoutHost", {"list"}, "'list' needs a host"},
        BadUsage{"ListTooMany", {"list", "h", "a", "b"}, "too many arguments for 'list'"},
        BadUsage{"ListFolderTwice", {"list", "ftp://h/pub/", "other"}, "the folder is given twice"},
        BadUsage{"EmptyRemoteName", {"receive", "h", ""}, "has no name"},
        // The default local name is the last part of the remote path, and must name a file.
        BadUsage{"RemoteFolder", {"receive", "h", "pub/"}, "'pub/' names no file"},
        BadUsage{"RemoteDot", {"receive", "h", "pub/."}, "names no file"},
        BadUsage{"RemoteDotDot", {"receive", "h", ".."}, "names no file"},
        // Several files go into a folder, named as one.
        BadUsage{
            "SeveralIntoAFileName", {"send", "a", "b", "ftp://h/pub/x"}, "end the URL with '/'"},
        BadUsage{"SendTreeWithoutUrl", {"send", "-r", "h", "tree"}, "send -r FOLDER... URL/"},
        BadUsage{
            "TreeResume", {"--resume", "receive", "-r", "ftp://h/pub/"}, "--resume goes with one"},
        BadUsage{"TreeReceiveTooMany",
                 {"receive", "-r", "ftp://h/pub/", "a", "b"},
                 "too many arguments"},
        BadUsage{"ParallelNone", {"--parallel", "0", "send", "a", "b", "ftp://h/"}, "1 to 10"},
        BadUsage{"ParallelTooMany", {"--parallel=11", "send", "a", "b", "ftp://h/"}, "1 to 10"},
        BadUsage{"ParallelOneFile",
                 {"--parallel", "2", "send", "a", "ftp://h/x"},
                 "--parallel goes with several files or a tree"}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking for help or the version is no error, so the text goes to stdout, where it can be piped,
// and the exit code is 0.
TEST(CliHelp, HelpAndVersionGoToStandardOutputWithExitZero) {
    CliResult help = RunCli({.args = {"--help"}});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("receive HOST REMOTE_NAME [LOCAL_NAME]"), std::string::npos);
    // The help must name the environment variable because there is no option for the password.
    EXPECT_NE(help.out.find("SPEDORA_FTP_PASSWORD"), std::string::npos);
    EXPECT_EQ(help.err, "");

    // -h wins over whatever else is wrong on the line.
    EXPECT_EQ(RunCli({.args = {"bogus", "-h"}}).exitCode, 0);

    CliResult version = RunCli({.args = {"--version"}});
    EXPECT_EQ(version.exitCode, 0);
    // Compared whole, unlike the help: the program's name, one blank, the version and a single
    // line end, with nothing before or after.
    EXPECT_EQ(version.out, std::string("spedora-cli ") + SpedoraVersion + "\n");
}

} // namespace
} // namespace clitest
