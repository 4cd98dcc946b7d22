// spedora-cli against real FTP servers on loopback: transfers both ways in both data modes,
// resume, failures and their exit statuses, the login settings, Ctrl+C and the progress line.
#include "CliRunner.h"
#include "FtpServer.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace clitest {
namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::FtpServerKindName;
using testsupport::FtpServerOptions;
using testsupport::RandomBytes;
using testsupport::ReadWholeFile;

std::int64_t SizeOf(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? -1 : std::int64_t(size);
}

// Options that reach `server`, then the command's words.
std::vector<std::string> Args(const FtpServer& server, bool passive,
                              std::vector<std::string> words) {
    std::vector<std::string> args = {"-p", std::to_string(server.port()), "-t", "5000"};
    if (passive)
        args.push_back("--passive");
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

struct Setup {
    FtpServerKind kind;
    bool passive;
};
void PrintTo(const Setup& s, std::ostream* os) {
    *os << FtpServerKindName(s.kind) << (s.passive ? " passive" : " active");
}

std::string SetupName(const ::testing::TestParamInfo<Setup>& info) {
    return std::string(FtpServerKindName(info.param.kind)) +
           (info.param.passive ? "Passive" : "Active");
}

class CliTransfer : public ::testing::TestWithParam<Setup> {
protected:
    FtpServer server{GetParam().kind};
    testsupport::TempDir work;

    CliResult Run(std::vector<std::string> words) {
        return RunCli({.args = Args(server, GetParam().passive, std::move(words)),
                       .cwd = work.path()});
    }
};

TEST_P(CliTransfer, SendsAndReceivesEveryByteSilently) {
    // Every byte value, CR and LF included: a text-mode transfer would change them.
    const std::string bytes = RandomBytes(300 * 1024 + 17, 1);
    work.write("out.bin", bytes);

    CliResult sent = Run({"send", "127.0.0.1", work.file("out.bin"), server.remote("up.bin")});
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_EQ(sent.out + sent.err, ""); // standard error is no terminal: no progress line
    ASSERT_TRUE(server.hasFile("up.bin"));
    EXPECT_TRUE(server.readFile("up.bin") == bytes);

    // Without LOCAL_NAME the file lands in the current folder under the remote file's name.
    CliResult received = Run({"receive", "127.0.0.1", server.remote("up.bin")});
    EXPECT_EQ(received.exitCode, 0) << received.err;
    EXPECT_EQ(received.out + received.err, "");
    ASSERT_TRUE(work.exists("up.bin"));
    EXPECT_TRUE(work.read("up.bin") == bytes);
}

// A same-named local file that the server cannot show to be its file's beginning (these servers
// offer no checksum) is neither appended to nor replaced unless the user says which; a partial
// file of our own is continued.
TEST_P(CliTransfer, ALocalFileIsTouchedOnlyAsTheUserSays) {
    const std::string remote = RandomBytes(200 * 1024, 2);
    server.putFile("big.bin", remote);
    const std::string localPart(70 * 1024, 'x');
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        std::string after;
    };
    const Case cases[] = {
        {{}, 1, localPart},
        {{"--resume"}, 0, localPart + remote.substr(localPart.size())},
        {{"--no-resume"}, 0, remote},
    };
    for (const Case& c : cases) {
        work.write("big.bin", localPart);
        std::vector<std::string> words = c.options;
        words.insert(words.end(), {"receive", "127.0.0.1", server.remote("big.bin"), "big.bin"});
        const CliResult r = Run(words);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_TRUE(work.read("big.bin") == c.after) << ::testing::PrintToString(c.options);
        EXPECT_FALSE(work.exists("big.bin.part"));
        if (c.exitCode != 0) {
            EXPECT_NE(r.err.find("left untouched"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("--no-resume"), std::string::npos) << r.err;
        }
    }

    std::filesystem::remove(work.file("big.bin"));
    work.write("big.bin.part", remote.substr(0, 50 * 1024));
    testsupport::MarkAsOurPartial(work.file("big.bin.part"), "127.0.0.1", server.remote("big.bin"));
    const CliResult continued = Run({"-v", "receive", "127.0.0.1", server.remote("big.bin")});
    EXPECT_EQ(continued.exitCode, 0) << continued.err;
    EXPECT_NE(continued.err.find("REST 51200"), std::string::npos) << continued.err;
    EXPECT_TRUE(work.read("big.bin") == remote);
    EXPECT_FALSE(work.exists("big.bin.part"));
}

TEST_P(CliTransfer, FailedTransfersExitWithOneAndTheMessage) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    work.write("empty.bin", "");
    const std::vector<Case> cases = {
        {{"receive", "127.0.0.1", server.remote("missing.bin"), "got.bin"}, "550"},
        // An existing local file takes the resume road; its refusal must end the same way.
        {{"receive", "127.0.0.1", server.remote("missing.bin"), "empty.bin"}, "550"},
        {{"send", "127.0.0.1", work.file("absent.bin"), server.remote("x.bin")},
         "Cannot open file " + work.file("absent.bin")},
    };
    for (const Case& c : cases) {
        CliResult r = Run(c.words);
        EXPECT_EQ(r.exitCode, 1) << c.words[2] << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(work.exists("got.bin") && !work.read("got.bin").empty());
    EXPECT_EQ(work.read("empty.bin"), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, CliTransfer,
                         ::testing::Values(Setup{FtpServerKind::Vsftpd, false},
                                           Setup{FtpServerKind::Vsftpd, true},
                                           Setup{FtpServerKind::Pyftpdlib, false},
                                           Setup{FtpServerKind::Pyftpdlib, true}),
                         SetupName);

// --- the connection and the login ---

class CliLoginRefused : public ::testing::TestWithParam<FtpServerKind> {};

TEST_P(CliLoginRefused, ExitsWithThreeAndTheReply) {
    FtpServer server(GetParam(), {.refuseLogin = true});
    testsupport::TempDir work;
    CliResult r = RunCli({.args = Args(server, false, {"receive", "127.0.0.1", "pub/a", "a"}),
                          .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("530"), std::string::npos) << r.err;
    EXPECT_FALSE(work.exists("a"));
}

INSTANTIATE_TEST_SUITE_P(Servers, CliLoginRefused,
                         ::testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib),
                         [](const auto& info) { return FtpServerKindName(info.param); });

TEST(CliConnect, NoServerOrNoHostExitsWithThreeAndTheCause) {
    const std::string port = std::to_string(testsupport::FreeLoopbackPort());
    struct Case {
        std::string host;
        std::string message;
        int exitCode = 3;
    };
    // No host at all cannot be meant: refused before connecting, as a usage error.
    for (const Case& c : {Case{"127.0.0.1", "Connection refused by '127.0.0.1' port " + port},
                          Case{"", "No host in ''", 2}, Case{"no..such.host", "Unknown host"},
                          Case{"1::2::3", "Invalid IPv6 address '1::2::3'"}}) {
        CliResult r = RunCli({.args = {"-p", port, "send", c.host, "/etc/hostname"}});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.host;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(CliLogin, TheDialogueShowsThePasswordCommandButNeverThePassword) {
    FtpServer server(FtpServerKind::Pyftpdlib); // asks for a password, unlike vsftpd's anon
    server.putFile("a.txt", "hello\n");
    testsupport::TempDir work;
    const std::string secret = "s3cret-Pw";
    CliResult r = RunCli({.args = Args(server, true, {"-v", "receive", "127.0.0.1",
                                                      server.remote("a.txt")}),
                          .cwd = work.path(),
                          .env = {{"SPEDORA_FTP_PASSWORD", secret}}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(work.read("a.txt"), "hello\n");
    EXPECT_NE(r.err.find("USER anonymous\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PASS ****\n"), std::string::npos) << r.err;
    // Each command as it went out, the set-up ones and REST's offset included.
    for (const char* sent : {"TYPE I\n", "PASV\n", "RETR pub/a.txt\n"})
        EXPECT_NE(r.err.find(sent), std::string::npos) << sent << r.err;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;

    work.write("a.txt", "hel");
    r = RunCli({.args = Args(server, true, {"-v", "--resume", "receive", "127.0.0.1",
                                            server.remote("a.txt")}),
                .cwd = work.path(),
                .env = {{"SPEDORA_FTP_PASSWORD", secret}}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(work.read("a.txt"), "hello\n");
    EXPECT_NE(r.err.find("REST 3\n"), std::string::npos) << r.err;
}

TEST(CliLogin, TheUserComesFromTheOptionElseTheEnvironment) {
    FtpServer server(FtpServerKind::Vsftpd);
    server.putFile("a.txt", "hello\n");
    testsupport::TempDir work;
    std::map<std::string, std::string> env = {{"SPEDORA_FTP_USER", "ftp"}};

    // vsftpd takes "ftp" as another name of its anonymous user.
    CliResult fromEnv = RunCli({.args = Args(server, false, {"-v", "receive", "127.0.0.1",
                                                             server.remote("a.txt")}),
                                .cwd = work.path(),
                                .env = env});
    EXPECT_EQ(fromEnv.exitCode, 0) << fromEnv.err;
    EXPECT_NE(fromEnv.err.find("USER ftp\n"), std::string::npos) << fromEnv.err;

    // This server knows no other user (a named user's password must come from somewhere).
    env["SPEDORA_FTP_PASSWORD"] = "not-anonymous";
    CliResult fromOption = RunCli({.args = Args(server, false, {"-u", "somebody", "-v", "receive",
                                                                "127.0.0.1", "pub/a.txt", "b"}),
                                   .cwd = work.path(),
                                   .env = env});
    EXPECT_EQ(fromOption.exitCode, 3);
    EXPECT_NE(fromOption.err.find("USER somebody\n"), std::string::npos) << fromOption.err;
    EXPECT_NE(fromOption.err.find("530"), std::string::npos) << fromOption.err;
}

// --- Ctrl+C and the progress line, against a slow server ---

TEST(CliInterrupt, CtrlCEndsAReceiveKeepingWhatArrivedAndAResumeCompletesIt) {
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 256 * 1024});
    const std::string remote = RandomBytes(2 * 1024 * 1024, 3);
    server.putFile("slow.bin", remote);
    testsupport::TempDir work;
    const std::string local = work.file("slow.bin");
    const std::string partial = work.file("slow.bin.part"); // until the file is whole

    CliProcess cli({.args = Args(server, false, {"receive", "127.0.0.1", "pub/slow.bin"}),
                    .cwd = work.path()});
    ASSERT_TRUE(WaitUntil([&] { return SizeOf(partial) > 0; })) << "nothing arrived";
    cli.signal(SIGINT);
    CliResult r = cli.wait(std::chrono::seconds(5));
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_FALSE(std::filesystem::exists(local)); // nothing whole under the real name
    const std::string part = ReadWholeFile(partial);
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), remote.size());
    EXPECT_TRUE(remote.compare(0, part.size(), part) == 0) << "the part is no prefix";

    // The rest follows fast once the server is no longer slow; resume from the part kept.
    FtpServer fast(FtpServerKind::Vsftpd);
    fast.putFile("slow.bin", remote);
    CliResult rest =
        RunCli({.args = Args(fast, true, {"receive", "127.0.0.1", "pub/slow.bin"}),
                .cwd = work.path()});
    EXPECT_EQ(rest.exitCode, 0) << rest.err;
    EXPECT_TRUE(ReadWholeFile(local) == remote);
    EXPECT_FALSE(std::filesystem::exists(partial));
}

// Ctrl+C, a service manager's SIGTERM and a closed terminal's SIGHUP end a send alike, each
// with its own status.
TEST(CliInterrupt, CtrlCTermAndHupEndASend) {
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 256 * 1024});
    testsupport::TempDir work;
    work.write("up.bin", RandomBytes(4 * 1024 * 1024, 4));
    const std::string stored = server.dir() + "/up.bin";

    for (const auto& [signalNumber, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143},
                                               std::pair{SIGHUP, 129}}) {
        std::filesystem::remove(stored);
        CliProcess cli({.args = Args(server, true, {"send", "127.0.0.1", work.file("up.bin"),
                                                    "pub/up.bin"})});
        ASSERT_TRUE(WaitUntil([&] { return SizeOf(stored) > 0; })) << "nothing arrived";
        cli.signal(signalNumber);
        CliResult r = cli.wait(std::chrono::seconds(5));
        EXPECT_EQ(r.exitCode, status) << r.err;
        EXPECT_LT(SizeOf(stored), 4 * 1024 * 1024);
    }
}

TEST(CliInterrupt, CtrlCEndsAWaitForAReplyThatNeverComes) {
    // A peer that accepts and then says nothing: replies have no time limit, Ctrl+C must end
    // the wait all the same.
    testsupport::TempDir work;
    const int port = testsupport::FreeLoopbackPort();
    testsupport::ChildProcess mute;
    mute.start({"/usr/bin/python3", "-c",
                "import socket,time\n"
                "s=socket.socket(); s.bind(('127.0.0.1'," + std::to_string(port) + "));"
                "s.listen(1); c,_=s.accept(); time.sleep(60)"},
               work.file("mute.log"));
    ASSERT_TRUE(WaitUntil([&] { return testsupport::ProcessListensOn(mute.pid(), port); }));

    CliProcess cli({.args = {"-p", std::to_string(port), "receive", "127.0.0.1", "a"},
                    .cwd = work.path()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cli.signal(SIGINT);
    CliResult r = cli.wait(std::chrono::seconds(5));
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_FALSE(work.exists("a"));
}

TEST(CliProgress, ShownOnATerminalUnlessQuiet) {
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 1024 * 1024});
    server.putFile("p.bin", RandomBytes(600 * 1024, 5));
    testsupport::TempDir work;

    CliResult shown = RunCli({.args = Args(server, true, {"receive", "127.0.0.1", "pub/p.bin"}),
                              .cwd = work.path(),
                              .stderrTerminal = true});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    // vsftpd announces the size, so the line ends at 100 % of it.
    EXPECT_NE(shown.err.find("100%  600.0 KiB of 600.0 KiB"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("/s"), std::string::npos) << shown.err;

    CliResult quiet =
        RunCli({.args = Args(server, true, {"-q", "receive", "127.0.0.1", "pub/p.bin", "q.bin"}),
                .cwd = work.path(),
                .stderrTerminal = true});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

} // namespace
} // namespace clitest

namespace clitest {
namespace {

// Behind a NAT active mode cannot work: the transfer goes on in passive mode, and says so,
// unless the command line asked for one mode.
TEST(CliDataMode, ARefusedActiveModeFallsBackToPassiveUnlessAModeIsGiven) {
    FtpServer server(FtpServerKind::Vsftpd, {.refuseActive = true});
    server.putFile("a.txt", "hello\n");
    testsupport::TempDir work;
    const std::vector<std::string> base = {"-p", std::to_string(server.port()), "--no-netrc"};
    auto run = [&](std::vector<std::string> words) {
        std::vector<std::string> args = base;
        args.insert(args.end(), words.begin(), words.end());
        return RunCli({.args = args, .cwd = work.path()});
    };
    CliResult r = run({"receive", "127.0.0.1", server.remote("a.txt")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(work.read("a.txt"), "hello\n");
    EXPECT_NE(r.err.find("trying passive mode"), std::string::npos) << r.err;

    r = run({"--active", "receive", "127.0.0.1", server.remote("a.txt"), "b.txt"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err.find("trying passive mode"), std::string::npos) << r.err;
    EXPECT_EQ(run({"--active", "--passive", "receive", "127.0.0.1", "a"}).exitCode, 2);
}

} // namespace
} // namespace clitest
