// spedora-cli checking files against the server's own checksum: proftpd (its digest module)
// for matches and a replaced file under a resume, vsftpd (which offers none) for what
// --verify and SPEDORA_FTP_VERIFY make of a file that cannot be checked.
#include "CliRunner.h"
#include "FtpServer.h"
#include "UnpackedServers.h"

#include <gtest/gtest.h>

namespace clitest {
namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::RandomBytes;

std::vector<std::string> Words(const FtpServer& server, std::vector<std::string> words) {
    std::vector<std::string> args = {"-p", std::to_string(server.port()), "--no-netrc",
                                     "--passive"};
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

// A plain substring search in stderr: it proves that the text occurs, not that nothing else was
// written.
bool Says(const CliResult& r, const std::string& text) {
    return r.err.find(text) != std::string::npos;
}

TEST(CliVerify, BothWaysAreCheckedAndSaidSo) {
    SKIP_WITHOUT_PROFTPD();
    FtpServer server(FtpServerKind::Proftpd);
    testsupport::TempDir work;
    work.write("up.bin", RandomBytes(200 * 1024, 31));

    CliResult sent =
        RunCli({.args = Words(server, {"-v", "send", "127.0.0.1", "up.bin", "pub/up.bin"}),
                .cwd = work.path()});
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    // The expected digest is computed here from the local file, so the line has to name the
    // checksum of these very bytes, not just report some match.
    EXPECT_TRUE(
        Says(sent, "SHA-256 checksum matches: " + testsupport::Sha256OfFile(work.file("up.bin"))))
        << sent.err;

    // The progress line ends by naming what checked the file.
    CliResult received =
        RunCli({.args = Words(server, {"receive", "127.0.0.1", "pub/up.bin", "down.bin"}),
                .cwd = work.path(),
                .stderrTerminal = true});
    EXPECT_EQ(received.exitCode, 0) << received.err;
    EXPECT_TRUE(Says(received, "SHA-256 verified")) << received.err;
    EXPECT_EQ(work.read("down.bin"), work.read("up.bin"));
}

TEST(CliVerify, AReplacedRemoteFileIsReceivedWholeWithAWarning) {
    SKIP_WITHOUT_PROFTPD();
    FtpServer server(FtpServerKind::Proftpd);
    testsupport::TempDir work;
    const std::string data = RandomBytes(300 * 1024, 32);
    server.putFile("f.bin", data);
    // The partial file of an earlier receive, of what the server held then.
    work.write("f.bin.part", std::string(1000, 'x'));
    // The mark carries the same host and remote path as the receive below.
    testsupport::MarkAsOurPartial(work.file("f.bin.part"), "127.0.0.1", "pub/f.bin");
    CliResult r =
        RunCli({.args = Words(server, {"receive", "127.0.0.1", "pub/f.bin"}), .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Comparing the whole content catches a continued transfer: its first 1000 bytes would still
    // be 'x'.
    EXPECT_EQ(work.read("f.bin"), data);
    EXPECT_FALSE(work.exists("f.bin.part"));
    EXPECT_TRUE(Says(r, "spedora-cli: warning: the partial file f.bin.part (1000 bytes) is not "
                        "the remote file's beginning: receiving it whole"))
        << r.err;
}

// vsftpd offers no checksum: quietly unchecked by default, a failure where one is required.
struct ModeCase {
    // Also becomes the test name's suffix, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
    // Selects the expected stderr text as well as the status, see the branches in the test body.
    int exitCode;
};
// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
// instead of the struct's raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class CliVerifyMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CliVerifyMode, DecidesWhatAnUncheckedFileMeans) {
    FtpServer server(FtpServerKind::Vsftpd);
    server.putFile("a.txt", "hello\n");
    testsupport::TempDir work;
    // A copy, because GetParam() returns a const reference and the subcommand has to be appended
    // behind the options.
    std::vector<std::string> words = GetParam().options;
    words.insert(words.end(), {"receive", "127.0.0.1", "pub/a.txt"});
    CliResult r = RunCli({.args = Words(server, words), .cwd = work.path(), .env = GetParam().env});
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    // Status 0 demands an empty stderr, so an unchecked file must not even cause a warning. Every
    // status other than 0 and 1 lands in the last branch, which expects the message about
    // 'always'; a new case with another usage error needs a branch of its own.
    if (r.exitCode == 0)
        EXPECT_EQ(r.err, "");
    else if (r.exitCode == 1)
        EXPECT_TRUE(Says(r, "Not verified: the server offers no checksum")) << r.err;
    else
        EXPECT_TRUE(Says(r, "invalid SPEDORA_FTP_VERIFY 'always'")) << r.err;
}

// "OptionOverEnvironment" sets both sources against each other: off on the command line and
// require in the environment give 0, while require alone gives 1, so the option must win.
INSTANTIATE_TEST_SUITE_P(
    Modes, CliVerifyMode,
    ::testing::Values(
        ModeCase{"AutoByDefault", {}, {}, 0}, ModeCase{"Require", {"--verify", "require"}, {}, 1},
        ModeCase{"RequireFromTheEnvironment", {}, {{"SPEDORA_FTP_VERIFY", "require"}}, 1},
        ModeCase{"OptionOverEnvironment", {"--verify=off"}, {{"SPEDORA_FTP_VERIFY", "require"}}, 0},
        ModeCase{"BadEnvironment", {}, {{"SPEDORA_FTP_VERIFY", "always"}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace clitest
