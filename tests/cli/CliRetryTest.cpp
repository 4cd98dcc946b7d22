// A broken link costs nothing: spedora-cli logs in again and continues receives and sends
// whose connections were all cut mid-way or whose server restarted; failures another try
// cannot mend end at once; the pauses end on Ctrl+C and the tries end in bounded time.
#include "CliRunner.h"
#include "FtpServer.h"
#include "ScriptedPeer.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace clitest;
using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::RandomBytes;
using testsupport::ReadWholeFile;

// At this rate the 768 KiB files used below take about three seconds, which leaves time to see the
// first bytes arrive and break the link before the end.
constexpr std::int64_t SlowRate = 256 * 1024; // bytes a second: a transfer lasts long enough

// A file that does not exist yet gives -1 instead of an exception, so a poll such as `SizeOf(path)
// > 0` simply goes on waiting until the file appears.
std::int64_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : std::int64_t(size);
}

std::vector<std::string> Args(const FtpServer& server, std::vector<std::string> words) {
    // Passive: every connection goes to the server's own ports, which the cut knows.
    std::vector<std::string> args = {"--passive", "-p", std::to_string(server.port()), "-t",
                                     "5000"};
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

struct BreakCase {
    const char* what;
    FtpServerKind kind;
    // // true: the client uploads; the growing file watched is then the server's copy
    bool send;
    bool restart; // else every connection is cut
};

class CliBrokenLink : public ::testing::TestWithParam<BreakCase> {};

TEST_P(CliBrokenLink, EndsWithTheWholeFile) {
    // Each case starts a transfer, waits until part of it has arrived, breaks the link and then
    // expects the same process to finish the job by itself.
    const BreakCase c = GetParam();
    if (c.kind == FtpServerKind::Proftpd && testsupport::UnpackedProgram(c.kind).empty())
        GTEST_SKIP() << "no proftpd (scripts/fetch-servers.sh)";
    FtpServer server(c.kind, {.maxRate = SlowRate});
    testsupport::TempDir work;
    // 786437 bytes: the odd 5 keep the size off any round block boundary, so a tail lost or
    // doubled when continuing would show in the comparison.
    const std::string bytes = RandomBytes(768 * 1024 + 5, 21);
    // Progress is measured on the receiving side, where only bytes that crossed the link count. A
    // receive writes to the `.part` name until the file is whole; a send grows the server's own
    // copy.
    const std::string arrived = c.send ? server.dir() + "/big.bin" : work.file("big.bin.part");
    if (c.send)
        work.write("big.bin", bytes);
    else
        server.putFile("big.bin", bytes);

    CliProcess cli({.args = Args(server, {"-v", c.send ? "send" : "receive", "127.0.0.1",
                                          c.send ? "big.bin" : "pub/big.bin",
                                          c.send ? "pub/big.bin" : "big.bin"}),
                    .cwd = work.path()});
    // 64 KiB is a twelfth of the file, about a quarter of a second at SlowRate. The break thus
    // falls well inside the transfer, with something worth continuing from already stored.
    ASSERT_TRUE(WaitUntil([&] { return SizeOf(arrived) > 64 * 1024; })) << "nothing arrived";
    if (c.restart)
        server.restart();
    else
        ASSERT_GT(server.cutConnections(), 0) << "the kernel cut nothing (ss -K)";
    // More than the default 20 seconds, because the announced pause and the rest of the slow
    // transfer have to fit in as well.
    const CliResult r = cli.wait(std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // This proves that the break was really felt: a transfer that had slipped through before the
    // cut would also exit with 0 and leave a whole file.
    EXPECT_NE(r.err.find("; try 2 of 6 in 2 s"), std::string::npos) << r.err;
    // A finished receive is looked for under its real name, no longer under `.part`, while a send
    // has the same path before and after.
    EXPECT_TRUE((c.send ? ReadWholeFile(arrived) : ReadWholeFile(work.file("big.bin"))) == bytes);
    // Continued, not begun again: the second try starts behind what arrived.
    EXPECT_NE(r.err.find("REST "), std::string::npos) << r.err;
}

// Both directions run once with cut connections and once with a restarted server. The two flags
// are `send`, then `restart`. The `what` texts become part of the test names, so they may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Breaks, CliBrokenLink,
    ::testing::Values(BreakCase{"receive_cut", FtpServerKind::Proftpd, false, false},
                      BreakCase{"send_cut", FtpServerKind::Proftpd, true, false},
                      BreakCase{"receive_restart", FtpServerKind::Vsftpd, false, true},
                      BreakCase{"send_restart", FtpServerKind::Vsftpd, true, true}),
    [](const auto& info) { return std::string(info.param.what); });

// The server answers, but the file is not there. The 550 reply must reach the user, and no
// announcement of another try, whatever its number, may precede it.
TEST(CliRetry, AFailureAnotherTryCannotMendEndsAtOnce) {
    FtpServer server(FtpServerKind::Vsftpd);
    testsupport::TempDir work;
    const CliResult r = RunCli(
        {.args = Args(server, {"receive", "127.0.0.1", "pub/missing.bin"}), .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Count(r.err, "; try "), 0u) << r.err;
    EXPECT_NE(r.err.find("550"), std::string::npos) << r.err;
}

TEST(CliRetry, AServerThatNeverReturnsEndsTheTriesAndCtrlCEndsAPause) {
    struct Case {
        const char* what;
        // // tries after the first one: "1" allows two in all
        const char* retries;
        bool interrupt;
        // // 130 is 128 + SIGINT (2)
        int status;
    };
    for (const Case& c : {Case{"tries run out", "1", false, 1}, Case{"Ctrl+C", "5", true, 130}}) {
        SCOPED_TRACE(c.what);
        FtpServer server(FtpServerKind::Vsftpd, {.maxRate = SlowRate});
        testsupport::TempDir work;
        server.putFile("gone.bin", RandomBytes(768 * 1024, 22));
        // Standard error goes to a pseudo-terminal because its text can be read while the child
        // still runs; the file used otherwise is only read by wait().
        CliProcess cli(
            {.args = Args(server, {"--retries", c.retries, "receive", "127.0.0.1", "pub/gone.bin"}),
             .cwd = work.path(),
             .stderrTerminal = true});
        ASSERT_TRUE(WaitUntil([&] { return SizeOf(work.file("gone.bin.part")) > 0; }));
        // Stopping only after something has arrived makes this a broken transfer rather than a
        // failed first connection, and leaves a partial file to check at the end.
        server.stop();
        ASSERT_TRUE(WaitUntil([&] {
            return cli.terminalText().find("; try 2 of") != std::string::npos;
        })) << cli.terminalText();
        // The announcement of try 2 has just been seen, so the signal is meant to land in the
        // pause before that try, not in a transfer.
        if (c.interrupt)
            cli.signal(SIGINT);
        const CliResult r = cli.wait(std::chrono::seconds(30));
        EXPECT_EQ(r.exitCode, c.status) << cli.terminalText();
        // Both cases stop short of a third try for different reasons: with "1" the second was the
        // last one allowed, with "5" four more were left but the signal ended the run.
        EXPECT_EQ(Count(cli.terminalText(), "; try 3 of"), 0u) << cli.terminalText();
        EXPECT_GT(SizeOf(work.file("gone.bin.part")), 0); // what arrived stays
    }
}

TEST(CliResumedSend, ContinuesOnlyAProvenBeginning) {
    if (testsupport::UnpackedProgram(FtpServerKind::Proftpd).empty())
        GTEST_SKIP() << "no proftpd (scripts/fetch-servers.sh)";
    struct Case {
        const char* what;
        bool ownBeginning; // the server's copy is this file's first bytes, else another's
        std::vector<std::string> target; // the remote name given, or a folder the name goes into
        const char* held;                // where that copy lies, below the server's root
    };
    FtpServer server(FtpServerKind::Proftpd); // its checksums prove a beginning
    // `server.dir()` is the folder the client sees as `pub`; its parent is where a login starts,
    // and two of the remote paths below are told apart by that.
    const std::string root = server.dir() + "/..";
    ::chmod(root.c_str(), 0777); // the login's own folder takes files too
    testsupport::TempDir work;
    const std::string bytes = RandomBytes(300 * 1024 + 7, 23);
    work.write("up.bin", bytes);
    const Case cases[] = {
        {"own beginning", true, {"127.0.0.1", "up.bin", "pub/up.bin"}, "pub/up.bin"},
        {"another file", false, {"127.0.0.1", "up.bin", "pub/up.bin"}, "pub/up.bin"},
        {"named after the file", true, {"up.bin", "ftp://127.0.0.1/pub/"}, "pub/up.bin"},
        {"into the login's folder", true, {"up.bin", "ftp://127.0.0.1/"}, "up.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The held copy is written anew for each case, since the case before leaves the whole file
        // in the same place.
        const std::string held = root + "/" + c.held;
        // Both kinds of copy are 102400 bytes long and differ only in content, so the size alone
        // cannot tell the client whether it may continue.
        testsupport::WriteWholeFile(held, c.ownBeginning ? bytes.substr(0, 100 * 1024)
                                                         : RandomBytes(100 * 1024, 24));
        ::chmod(held.c_str(), 0666);
        std::vector<std::string> words = {"-v", "send"};
        words.insert(words.end(), c.target.begin(), c.target.end());
        const CliResult r = RunCli({.args = Args(server, words), .cwd = work.path()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Two truths are compared: `REST 102400` must appear when the copy is the file's own
        // beginning, and must be absent when it is not. Checking only the first would let a client
        // that continues blindly pass.
        EXPECT_EQ(r.err.find("REST 102400") != std::string::npos, c.ownBeginning) << r.err;
        // Either way the server ends with exactly the local file: the foreign 102400 bytes must
        // have been replaced, not kept in front of the rest.
        EXPECT_TRUE(ReadWholeFile(held) == bytes);
    }
}

// A server that takes one command a read and drops the rest: the first login loses its batch to
// the time-out, the next sends one command at a time and receives the file.
TEST(CliRetry, AServerThatTakesOneCommandAtATimeIsServedSo) {
    testsupport::TempDir work;
    const std::string login = R"({"send":["220 Ready"]},{"cmd":"AUTH","reply":["500 No"]},
        {"cmd":"USER","reply":["331 Password"]},{"cmd":"PASS","reply":["230 In"]},
        {"cmd":"FEAT","reply":["211-Features:"," SIZE"," PASV","211 End"]})";
    ScriptedPeer peer(R"({"deadline":20,"one_at_a_time":true,"steps":[)" + login + R"(],
        "also":[)" + login + R"(,{"cmd":"TYPE","reply":["200 Binary"]},
        {"cmd":"SIZE","reply":["213 1000"]},
        {"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},
        {"cmd":"RETR","reply":["150 Here"],"data":{"send_size":1000},"after":["226 Done"]}]})");
    const CliResult r =
        RunCli({.args = {"--passive", "--no-netrc", "-t", "1000", "--retries", "1", "-p",
                         std::to_string(peer.port()), "receive", "127.0.0.1", "f.bin"},
                .cwd = work.path()},
               std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(testsupport::ReadWholeFile(work.file("f.bin")) == PeerPattern(1000));
    const std::vector<std::string> record = peer.record();
    const auto tagged = [&](const std::string& tag) {
        return std::count_if(record.begin(), record.end(),
                             [&](const std::string& line) { return line.rfind(tag, 0) == 0; });
    };
    EXPECT_GT(tagged("DROPPED "), 0) << ::testing::PrintToString(record); // the first login's
    EXPECT_EQ(tagged("ALSO_DROPPED "), 0) << ::testing::PrintToString(record);
    EXPECT_EQ(tagged("ALSO_SAME_TRIP "), 0) << ::testing::PrintToString(record);
}

} // namespace
