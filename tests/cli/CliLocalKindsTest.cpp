// Local names that are no regular files: a FIFO that no one writes ends a send by the
// time-out or a signal before anything changes on the server (no open waits for its writer);
// a device, a FIFO with its reader and standard output are written straight through, never
// renamed over or given a partial file.
#include "CliRunner.h"
#include "FtpServer.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace clitest;
using testsupport::FtpServer;
using testsupport::FtpServerKind;

std::vector<std::string> Args(const FtpServer& server, std::vector<std::string> words) {
    std::vector<std::string> args = {"--passive", "--no-netrc", "-p",
                                     std::to_string(server.port())};
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

TEST(CliFifoSource, WithoutAWriterASendEndsByTheTimeOutOrASignalAndTheServerKeepsItsFile) {
    FtpServer server(FtpServerKind::Vsftpd);
    server.putFile("victim.bin", "the server's own file");
    testsupport::TempDir work;
    const std::string fifo = work.file("nf.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        int signalNumber; // 0: the time-out ends it
        int status;
    };
    for (const Case& c : {Case{"time-out", 0, 1}, Case{"SIGTERM", SIGTERM, 143},
                          Case{"Ctrl+C", SIGINT, 130}, Case{"SIGHUP", SIGHUP, 129}}) {
        SCOPED_TRACE(c.what);
        CliProcess cli({.args = Args(server, {"-v", "-t", c.signalNumber ? "0" : "1500", "send",
                                              "127.0.0.1", fifo, "pub/victim.bin"}),
                        .stderrTerminal = true});
        if (c.signalNumber != 0) {
            // Logged in: the send has begun, and waits for the pipe.
            ASSERT_TRUE(WaitUntil([&] {
                return cli.terminalText().find("Connected to ") != std::string::npos;
            })) << cli.terminalText();
            cli.signal(c.signalNumber);
        }
        const CliResult r = cli.wait(std::chrono::seconds(15));
        EXPECT_EQ(r.exitCode, c.status) << cli.terminalText();
        EXPECT_EQ(cli.terminalText().find("STOR"), std::string::npos) << cli.terminalText();
        EXPECT_EQ(cli.terminalText().find("; try 2"), std::string::npos) << cli.terminalText();
        EXPECT_EQ(server.readFile("victim.bin"), "the server's own file");
    }
}

TEST(CliStraightTarget, ADeviceAFifoAndStandardOutputAreWrittenThrough) {
    FtpServer server(FtpServerKind::Vsftpd);
    const std::string bytes = testsupport::RandomBytes(700 * 1024 + 3, 8);
    server.putFile("f.bin", bytes);
    testsupport::TempDir work;

    // The null device stays one, even with --no-resume and --resume. A node of the test's own
    // (as root), so that a fault never replaces the machine's /dev/null.
    const std::string null = work.file("null");
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node (not root)";
    for (const char* option : {"--no-resume", "--resume"}) {
        const CliResult r = RunCli(
            {.args = Args(server, {option, "receive", "127.0.0.1", "pub/f.bin", null}),
             .cwd = work.path()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
        EXPECT_FALSE(work.exists("null.part"));
        EXPECT_EQ(r.err.find("not resumed") != std::string::npos,
                  std::string(option) == "--resume")
            << r.err;
    }

    const CliResult out = RunCli(
        {.args = Args(server, {"receive", "127.0.0.1", "pub/f.bin", "-"}), .cwd = work.path()});
    EXPECT_EQ(out.exitCode, 0) << out.err;
    EXPECT_TRUE(out.out == bytes) << out.out.size() << " bytes on standard output";
    EXPECT_FALSE(work.exists("-"));
    EXPECT_FALSE(work.exists("-.part"));

    // A FIFO with its reader there already. A writer of the test's own keeps the reader from
    // an end of data before the program's comes.
    const std::string fifo = work.file("f.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    const int keepOpen = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(keepOpen, 0);
    ::fcntl(readEnd, F_SETFL, 0);
    std::string read;
    std::thread reader([&] {
        char chunk[4096];
        for (ssize_t n; (n = ::read(readEnd, chunk, sizeof chunk)) > 0;)
            read.append(chunk, std::size_t(n));
    });
    const CliResult piped = RunCli(
        {.args = Args(server, {"receive", "127.0.0.1", "pub/f.bin", fifo}), .cwd = work.path()});
    ::close(keepOpen);
    reader.join();
    ::close(readEnd);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(read == bytes) << read.size() << " bytes through the FIFO";
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(work.exists("f.fifo.part"));
}

} // namespace
