// spedora-cli with addresses as people write them (host:port, URLs) and with named accounts:
// the netrc file, the password prompt on a terminal, and what is refused before connecting.
#include "CliRunner.h"
#include "FtpServer.h"
#include "ScriptedPeer.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace clitest {
namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

// Serves both as the account's password and as the text searched for in output, so it must be a
// string that no prompt or message contains by itself.
const char* const Secret = "s3cret-Pw";

TEST(CliAddress, HostPortAndUrlsReachTheServer) {
    FtpServer server(FtpServerKind::Vsftpd);
    server.putFile("a.txt", "hello\n");
    testsupport::TempDir work;
    work.write("up.bin", "to send");
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    // The second call gives no local name, so the file arrives as a.txt. In the third the URL ends
    // in a slash and names only a folder, so up.bin keeps its name. The fourth puts the URL before
    // the file, names the remote file itself, and repeats the URL's port with -p, which is no
    // contradiction as long as both agree.
    const std::vector<std::vector<std::string>> calls = {
        {"receive", at, server.remote("a.txt"), "one.txt"},
        {"receive", "ftp://" + at + "/" + server.remote("a.txt")},
        {"send", "up.bin", "ftp://" + at + "/pub/"},
        {"-p", std::to_string(server.port()), "send", "ftp://" + at + "/pub/two.bin", "up.bin"},
    };
    // Taken by value because the common options are inserted in front of the command word.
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
    // The rows in turn: two different ports, a port above 65535, a foreign scheme, a space in the
    // host, a user name that decodes to CR LF and a DELE command of its own, two different users,
    // and one word too many beside a URL that already names the remote file.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-p", "21", "receive", "127.0.0.1:2121", "a"},
             {"receive", "127.0.0.1:70000", "a"},
             {"receive", "http://127.0.0.1/a"},
             {"receive", "my host", "a"},
             {"receive", "ftp://u%0d%0aDELE%20x@127.0.0.1/a"},
             {"-u", "bob", "receive", "ftp://alice@127.0.0.1/a"},
             {"send", "a", "ftp://127.0.0.1/b", "c"},
             // Found before any password question, and shown escaped.
             {"-u", "bob\r\nDELE x", "receive", "127.0.0.1", "a"}}) {
        const CliResult r = RunCli({.args = args});
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << r.err;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Password"), std::string::npos) << r.err;
        // The last row's user name holds a real CR, so finding one here means the message quoted
        // the name unescaped.
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    }
}

// A password holding '/' must not be read as host, port and path: nothing of it is used or
// printed, and the hint says how to write it.
TEST(CliAddress, APasswordWithASlashIsRefusedWithoutQuotingIt) {
    // Split at its first slash, the URL would give host alice, port pa and a path starting with
    // ss-Secret9. The second address has no scheme, but carries a password all the same.
    for (const std::string& address :
         {std::string("ftp://alice:pa/ss-Secret9@127.0.0.1/a.txt"), std::string("alice:Secret9@127.0.0.1")}) {
        const CliResult r = RunCli({.args = {"--no-netrc", "receive", address}});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        // Looks for the tail of the password only, so that a message quoting just the part behind
        // the slash is caught too.
        EXPECT_EQ(r.err.find("Secret9"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const CliResult r =
        RunCli({.args = {"--no-netrc", "receive", "ftp://alice:pa/ss-Secret9@127.0.0.1/a.txt"}});
    // %2F is the percent-encoded slash: pa%2Fss-Secret9 would be the way to write this password in
    // a URL.
    EXPECT_NE(r.err.find("%2F"), std::string::npos) << r.err;
}

// Which password goes out: a named account's secret never to an anonymous login.
TEST(CliPassword, TheAnonymousLoginNeverGetsTheNamedUsersPassword) {
    // args and env are what the program is given; user and pass are what the peer must then see in
    // USER and PASS.
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string user, pass;
    };
    // SPEDORA_FTP_PASSWORD belongs to a named user. With no user, or with ftp, which counts as
    // anonymous too, it is passed over for the default or for SPEDORA_FTP_ANONYMOUS_PASSWORD. Once
    // alice is named, by variable or by -u, it is sent.
    const Case cases[] = {
        {{}, {{"SPEDORA_FTP_PASSWORD", "alice-secret"}}, "anonymous", "visitante"},
        {{"-u", "ftp"}, {{"SPEDORA_FTP_PASSWORD", "alice-secret"}}, "ftp", "visitante"},
        {{},
         {{"SPEDORA_FTP_PASSWORD", "alice-secret"}, {"SPEDORA_FTP_ANONYMOUS_PASSWORD", "me@x.org"}},
         "anonymous",
         "me@x.org"},
        {{}, {{"SPEDORA_FTP_USER", "alice"}, {"SPEDORA_FTP_PASSWORD", "alice-secret"}}, "alice",
         "alice-secret"},
        {{"-u", "alice"}, {{"SPEDORA_FTP_PASSWORD", "alice-secret"}}, "alice", "alice-secret"},
    };
    for (const Case& c : cases) {
        // The peer declines AUTH, so the client goes on in plain text and its USER and PASS can be
        // read. It then refuses the password, which ends the run at the login with status 3.
        ScriptedPeer peer(R"({"deadline":6,"steps":[{"send":["220 Ready"]},
            {"cmd":"AUTH","reply":["502 No"]},
            {"cmd":"USER","reply":["331 Password please"]},{"cmd":"PASS","reply":["530 No"]}]})");
        std::vector<std::string> args = {"--no-netrc", "-p", std::to_string(peer.port())};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"receive", "127.0.0.1", "a.txt"});
        const CliResult r = RunCli({.args = args, .env = c.env});
        EXPECT_EQ(r.exitCode, 3) << r.err;
        // Comparing the whole conversation also proves that no second login with another password
        // follows the refused one.
        EXPECT_EQ(peer.commands(),
                  std::vector<std::string>({"AUTH TLS", "USER " + c.user, "PASS " + c.pass, "QUIT"}))
            << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.err.find("alice-secret"), std::string::npos) << r.err;
    }
}

// A named account (pyftpdlib, no anonymous login) and the ways its password arrives.
class CliNamedLogin : public ::testing::Test {
protected:
    CliNamedLogin() { server.putFile("a.txt", "hello\n"); }

    // Puts the common options in front, so options among the words come later on the command line
    // than -q.
    std::vector<std::string> Args(std::vector<std::string> words) const {
        std::vector<std::string> args = {"-q", "--passive", "-p", std::to_string(server.port())};
        args.insert(args.end(), words.begin(), words.end());
        return args;
    }
    // The mode is set after writing, so it does not depend on the umask. A second call in the same
    // test replaces the first file.
    std::string Netrc(const std::string& text, mode_t mode) {
        work.write("netrc", text);
        ::chmod(work.file("netrc").c_str(), mode);
        return work.file("netrc");
    }

    FtpServer server{FtpServerKind::Pyftpdlib, {.account = std::string("alice:") + Secret}};
    testsupport::TempDir work;
};

TEST_F(CliNamedLogin, TheNetrcEntryOfTheHostLogsIn) {
    // The entry for another machine must be skipped, and the default at the end must not win over
    // the matching one: this server knows only alice, so either mistake fails the login. The
    // matching entry is spread over several lines, as netrc allows.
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
    // This failure gives the next run its meaning: with the same environment but without
    // --no-netrc the login works, so the password there can only come from the file in $NETRC.
    EXPECT_EQ(r.exitCode, 3) << r.err;
    r = RunCli({.args = Args({"receive", "127.0.0.1", server.remote("a.txt"), "c.txt"}),
                .cwd = work.path(),
                .env = {{"NETRC", netrc}}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Comments and macros hold no logins; host names match in any case and with a trailing dot.
TEST_F(CliNamedLogin, NetrcCommentsAndMacrosAreNoLogins) {
    // The empty line matters: it ends the macro, and without it the machine entry would be part of
    // the macro's text. If the comment or the macro were read as an entry, mallory would be tried
    // and refused.
    const std::string netrc = Netrc("# default login mallory password stolen\n"
                                    "macdef init\n"
                                    "  login mallory\n"
                                    "  default login mallory\n"
                                    "\n"
                                    "machine 127.0.0.1. # the loopback\n"
                                    "  login alice password " +
                                        std::string(Secret) + "\n",
                                    0600);
    // The -v comes after the -q that Args adds and has to prevail, since the USER line is looked
    // for below.
    const CliResult r = RunCli(
        {.args = Args({"-v", "--netrc-file", netrc, "receive", "127.0.0.1", server.remote("a.txt")}),
         .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("USER alice\n"), std::string::npos) << r.err;
    EXPECT_EQ(work.read("a.txt"), "hello\n");

    // A file that never ends, or no file at all, is refused instead of read.
    for (const std::string& odd : {std::string("/dev/zero"), work.path()}) {
        const CliResult refused = RunCli(
            {.args = Args({"--netrc-file", odd, "receive", "127.0.0.1", server.remote("a.txt")}),
             .cwd = work.path()});
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        EXPECT_NE(refused.err.find("not a regular file"), std::string::npos) << refused.err;
    }
}

TEST_F(CliNamedLogin, ANetrcOthersMayReadIsRefused) {
    // The entry itself would log in, so the mode, readable by group and others, is the only ground
    // for refusal. The message must name both the file and its mode.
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
    // Type only once the prompt is there; input sent earlier could reach the terminal while its
    // echo is still on.
    ASSERT_TRUE(WaitUntil([&] {
        return cli.terminalText().find("Password for alice@127.0.0.1: ") != std::string::npos;
    })) << cli.terminalText();
    cli.type(std::string(Secret) + "\n");
    const CliResult r = cli.wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(work.read("a.txt"), "hello\n");
    EXPECT_EQ(r.err.find(Secret), std::string::npos) << "echoed: " << r.err;
}

// Ctrl+Z at the prompt, then fg from a shell that gave the stopped job's terminal its echo
// back (as interactive shells do): the password is still typed unseen.
TEST_F(CliNamedLogin, CtrlZAndFgAtThePromptKeepTheEchoOff) {
    // The shell gets the program as $0 and its arguments as $@. With set -m the program is a job
    // of its own that can be stopped; 148 is 128 plus 20, the number of SIGTSTP on Linux. The
    // shell then turns the echo on and continues the job, hiding the command line that fg prints.
    // The status of fg is the job's, so wait() still sees the program's exit code.
    CliProcess cli({.args = Args({"--no-netrc", "-u", "alice", "receive", "127.0.0.1",
                                  server.remote("a.txt")}),
                    .cwd = work.path(),
                    .controllingTerminal = true,
                    .wrapper = {"/bin/bash", "-c",
                                "set -m; \"$0\" \"$@\"; s=$?; if [ $s = 148 ]; then "
                                "stty echo; fg >/dev/null; else exit $s; fi"}});
    const std::string prompt = "Password for alice@127.0.0.1: ";
    ASSERT_TRUE(WaitUntil([&] { return cli.terminalText().find(prompt) != std::string::npos; }))
        << cli.terminalText();
    // The byte that Ctrl+Z sends.
    cli.type("\x1a");
    // Asked again once it continues.
    ASSERT_TRUE(WaitUntil([&] {
        // The text keeps the first prompt, so only a second occurrence behind it shows that the
        // program runs again. Typing before that could meet the echo that stty has just turned on.
        const std::string& text = cli.terminalText();
        const std::size_t first = text.find(prompt);
        return text.find(prompt, first + 1) != std::string::npos;
    })) << cli.terminalText();
    cli.type(std::string(Secret) + "\n");
    const CliResult r = cli.wait();
    EXPECT_EQ(r.exitCode, 0) << r.err << cli.terminalText();
    // An echoed password would show up in the terminal's text, so the whole of it is searched,
    // from before the stop to the end.
    EXPECT_EQ(cli.terminalText().find(Secret), std::string::npos) << cli.terminalText();
    EXPECT_EQ(work.read("a.txt"), "hello\n");
}

TEST_F(CliNamedLogin, WithoutATerminalTheLoginFailsInsteadOfSendingTheAnonymousPassword) {
    const CliResult r = RunCli(
        {.args = Args({"--no-netrc", "-u", "alice", "receive", "127.0.0.1", server.remote("a.txt")}),
         .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // The status alone proves little, because a wrong password sent to the server would also end
    // in 3. The message shows that the missing terminal was the reason.
    EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
}

TEST_F(CliNamedLogin, APasswordInTheUrlWorksWithAWarning) {
    const CliResult r = RunCli(
        {.args = Args({"--no-netrc", "receive",
                       "ftp://alice:" + std::string(Secret) + "@127.0.0.1/" + server.remote("a.txt")}),
         .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Command-line arguments can be seen by other users of the machine in the process list. The
    // warning must appear in spite of -q, and must not repeat the password.
    EXPECT_NE(r.err.find("process list"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(Secret), std::string::npos) << r.err;
}

} // namespace
} // namespace clitest
