// spedora-cli with addresses as people write them (host:port, URLs) and with named accounts:
// the netrc file, the password prompt on a terminal, and what is refused before connecting.
#include "CliRunner.h"
#include "FtpServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace clitest {
namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

const char* const Secret = "s3cret-Pw";

TEST(CliAddress, HostPortAndUrlsReachTheServer) {
    FtpServer server(FtpServerKind::Vsftpd);
    server.putFile("a.txt", "hello\n");
    testsupport::TempDir work;
    work.write("up.bin", "to send");
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    const std::vector<std::vector<std::string>> calls = {
        {"receive", at, server.remote("a.txt"), "one.txt"},
        {"receive", "ftp://" + at + "/" + server.remote("a.txt")},
        {"send", "up.bin", "ftp://" + at + "/pub/"},
        {"-p", std::to_string(server.port()), "send", "ftp://" + at + "/pub/two.bin", "up.bin"},
    };
    for (std::vector<std::string> args : calls) {
        args.insert(args.begin(), {"-q", "--passive", "--no-netrc"});
        const CliResult r = RunCli({.args = args, .cwd = work.path()});
        EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(args) << r.err;
    }
    EXPECT_EQ(work.read("one.txt"), "hello\n");
    EXPECT_EQ(work.read("a.txt"), "hello\n");
    EXPECT_EQ(server.readFile("up.bin"), "to send");
    EXPECT_EQ(server.readFile("two.bin"), "to send");
}

TEST(CliAddress, WhatCannotBeMeantIsAUsageErrorBeforeAnyConnection) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-p", "21", "receive", "127.0.0.1:2121", "a"},
             {"receive", "127.0.0.1:70000", "a"},
             {"receive", "http://127.0.0.1/a"},
             {"receive", "my host", "a"},
             {"receive", "ftp://u%0d%0aDELE%20x@127.0.0.1/a"},
             {"-u", "bob", "receive", "ftp://alice@127.0.0.1/a"},
             {"send", "a", "ftp://127.0.0.1/b", "c"}}) {
        const CliResult r = RunCli({.args = args});
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << r.err;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
    }
}

// A named account (pyftpdlib, no anonymous login) and the ways its password arrives.
class CliNamedLogin : public ::testing::Test {
protected:
    CliNamedLogin() { server.putFile("a.txt", "hello\n"); }

    std::vector<std::string> Args(std::vector<std::string> words) const {
        std::vector<std::string> args = {"-q", "--passive", "-p", std::to_string(server.port())};
        args.insert(args.end(), words.begin(), words.end());
        return args;
    }
    std::string Netrc(const std::string& text, mode_t mode) {
        work.write("netrc", text);
        ::chmod(work.file("netrc").c_str(), mode);
        return work.file("netrc");
    }

    FtpServer server{FtpServerKind::Pyftpdlib, {.account = std::string("alice:") + Secret}};
    testsupport::TempDir work;
};

TEST_F(CliNamedLogin, TheNetrcEntryOfTheHostLogsIn) {
    const std::string netrc = Netrc("machine other login bob password x\n"
                                    "machine 127.0.0.1\n  login alice\n  password " +
                                        std::string(Secret) + "\ndefault login anonymous\n",
                                    0600);
    CliResult r = RunCli({.args = Args({"--netrc-file", netrc, "receive", "127.0.0.1", server.remote("a.txt")}),
                          .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(work.read("a.txt"), "hello\n");
    // $NETRC names the file as well; --no-netrc leaves it unread (the anonymous login fails).
    r = RunCli({.args = Args({"--no-netrc", "receive", "127.0.0.1", server.remote("a.txt"), "b.txt"}),
                .cwd = work.path(),
                .env = {{"NETRC", netrc}}});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    r = RunCli({.args = Args({"receive", "127.0.0.1", server.remote("a.txt"), "c.txt"}),
                .cwd = work.path(),
                .env = {{"NETRC", netrc}}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(CliNamedLogin, ANetrcOthersMayReadIsRefused) {
    const std::string netrc =
        Netrc("default login alice password " + std::string(Secret) + "\n", 0644);
    const CliResult r =
        RunCli({.args = Args({"--netrc-file", netrc, "receive", "127.0.0.1", server.remote("a.txt")}),
                .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(netrc), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0644"), std::string::npos) << r.err;
    EXPECT_FALSE(work.exists("a.txt"));
}

TEST_F(CliNamedLogin, ANamedUserWithoutAPasswordIsAskedOnTheTerminal) {
    CliProcess cli({.args = Args({"--no-netrc", "-u", "alice", "receive", "127.0.0.1", server.remote("a.txt")}),
                    .cwd = work.path(),
                    .controllingTerminal = true});
    ASSERT_TRUE(WaitUntil([&] {
        return cli.terminalText().find("Password for alice@127.0.0.1: ") != std::string::npos;
    })) << cli.terminalText();
    cli.type(std::string(Secret) + "\n");
    const CliResult r = cli.wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(work.read("a.txt"), "hello\n");
    EXPECT_EQ(r.err.find(Secret), std::string::npos) << "echoed: " << r.err;
}

TEST_F(CliNamedLogin, WithoutATerminalTheLoginFailsInsteadOfSendingTheAnonymousPassword) {
    const CliResult r = RunCli(
        {.args = Args({"--no-netrc", "-u", "alice", "receive", "127.0.0.1", server.remote("a.txt")}),
         .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
}

TEST_F(CliNamedLogin, APasswordInTheUrlWorksWithAWarning) {
    const CliResult r = RunCli(
        {.args = Args({"--no-netrc", "receive",
                       "ftp://alice:" + std::string(Secret) + "@127.0.0.1/" + server.remote("a.txt")}),
         .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("process list"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(Secret), std::string::npos) << r.err;
}

} // namespace
} // namespace clitest
