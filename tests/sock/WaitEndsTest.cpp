// Every wait of the component ends: against a peer that stops reading or sending, a send or a
// receive ends by its stall time-out or a Cancel and costs no processor time while it waits; a
// reset is an error, never the end of a file.
#include "ComponentFixture.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Processor time (user and system) of the calling thread.
std::chrono::microseconds ThreadCpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto of = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

class WaitEnds : public PeerComponentTest, public ScratchFolder {
protected:
    // Writes until the peer, which reads nothing, lets the send stall and the wait end.
    void SendUntilItEnds() {
        const std::string block = PatternBytes(65535);
        for (int i = 0; i < 100000; ++i)
            Sock->SendBuffer(block.data(), std::uint16_t(block.size()));
        FAIL() << "the sends never stalled";
    }

    std::atomic<bool> Release{false}; // lets a stalled peer go
};

TEST_F(WaitEnds, SendToAPeerThatStopsReadingTimesOutWithoutSpinning) {
    ConnectToPeer([this](PeerSocket&) { AwaitFlag(Release); });
    Sock->TimeOut = 400;
    const auto wallStart = std::chrono::steady_clock::now();
    const auto cpuStart = ThreadCpuTime();
    ExpectFailure<EAbortError>([&] { SendUntilItEnds(); }, "Socket send aborted");
    const auto cpu = ThreadCpuTime() - cpuStart;
    const auto wall = std::chrono::steady_clock::now() - wallStart;
    Release = true;
    EXPECT_TRUE(Sock->TimedOut);
    EXPECT_FALSE(Sock->Canceled);
    EXPECT_FALSE(Sock->Timer->Enabled());
    // Waiting is free: a loop that retried at once would burn the whole time-out.
    EXPECT_GE(wall, 400ms);
    EXPECT_LT(cpu, 200ms) << "the stalled send kept the processor busy";
    Peer.Join();
}

TEST_F(WaitEnds, CancelFromATimerHandlerEndsAStalledSend) {
    ConnectToPeer([this](PeerSocket&) { AwaitFlag(Release); });
    CancelAfter(200);
    ExpectFailure<EAbortError>([&] { SendUntilItEnds(); }, "Socket send aborted");
    Release = true;
    EXPECT_FALSE(Sock->TimedOut);
    EXPECT_FALSE(Sock->Canceled);
    Peer.Join();
}

TEST_F(WaitEnds, SendFileToAPeerThatStopsReadingTimesOut) {
    // More than the socket buffers on both sides hold, so that the send stalls.
    WriteFile(PathOf("out.bin"), PatternBytes(16 * 1024 * 1024));
    ConnectToPeer([this](PeerSocket&) { AwaitFlag(Release); });
    Sock->TimeOut = 300;
    ExpectFailure<EAbortError>([&] { Sock->SendFile(PathOf("out.bin")); }, "Socket send aborted");
    Release = true;
    EXPECT_TRUE(Sock->TimedOut);
    EXPECT_GT(Sock->BytesSent, 0);
    EXPECT_FALSE(Sock->Timer->Enabled());
    Peer.Join();
}

// The time-out counts from the last byte the peer took, not from the start of the file.
TEST_F(WaitEnds, SendFileToASlowReaderDoesNotTimeOut) {
    const std::string bytes = PatternBytes(12 * 1024 * 1024);
    WriteFile(PathOf("out.bin"), bytes);
    std::int64_t received = 0;
    ConnectToPeer([&received](PeerSocket& s) {
        std::string chunk(256 * 1024, '\0');
        for (;;) {
            const ssize_t got = ::recv(s.Fd(), chunk.data(), chunk.size(), 0);
            if (got <= 0)
                return;
            received += got;
            std::this_thread::sleep_for(30ms);
        }
    });
    Sock->TimeOut = 300;
    const auto start = std::chrono::steady_clock::now();
    Sock->SendFile(PathOf("out.bin"));
    EXPECT_GT(std::chrono::steady_clock::now() - start, 300ms) << "the peer was not slow enough";
    EXPECT_FALSE(Sock->TimedOut);
    CloseAndJoin();
    EXPECT_EQ(received, std::int64_t(bytes.size()));
}

TEST_F(WaitEnds, AppendFileFromAPeerThatStopsSendingTimesOut) {
    WriteFile(PathOf("in.bin"), "head");
    ConnectToPeer([this](PeerSocket& s) {
        AwaitFlag(Waiting);
        s.Send("some");
        AwaitFlag(Release);
    });
    Sock->TimeOut = 200;
    ExpectFailure<EAbortError>([&] { Sock->AppendFile(PathOf("in.bin")); }, "Socket send aborted");
    Release = true;
    EXPECT_TRUE(Sock->TimedOut);
    EXPECT_FALSE(Sock->Timer->Enabled());
    EXPECT_EQ(ReadFile(PathOf("in.bin")), "headsome");
    CloseAndJoin();
}

TEST_F(WaitEnds, ReadOfACountEndsOnTheTimeOut) {
    ConnectToPeer([this](PeerSocket& s) {
        s.Send("abc");
        AwaitFlag(Release);
    });
    Sock->TimeOut = 150;
    ExpectFailure<EAbortError>([&] { Sock->Read(10); }, "Socket send aborted");
    Release = true;
    EXPECT_TRUE(Sock->TimedOut);
    EXPECT_FALSE(Sock->Timer->Enabled());
    EXPECT_EQ(Sock->Read(0), "abc"); // nothing was taken
    CloseAndJoin();
}

TEST_F(WaitEnds, ReadOfACountEndsOnTheClose) {
    ConnectToPeer([this](PeerSocket& s) {
        AwaitFlag(Waiting);
        std::this_thread::sleep_for(20ms);
        s.Send("abc");
        s.Close();
    });
    EXPECT_EQ(Sock->Read(10), "abc"); // all that will come
    EXPECT_EQ(Sock->Read(10), "");
    CloseAndJoin();
}

// A reset after part of the file, as a server that fails a transfer and still answers 226.
struct ResetCase {
    const char* name;
    bool append;
};
void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}

class ResetMidFile : public WaitEnds, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetMidFile, IsAnErrorNotAnEndOfFile) {
    const ResetCase c = GetParam();
    WriteFile(PathOf("in.bin"), "");
    ConnectToPeer([this](PeerSocket& s) {
        AwaitFlag(Waiting);
        s.Send(PatternBytes(20000));
        std::this_thread::sleep_for(50ms);
        s.Reset();
    });
    std::vector<std::uint16_t> errors;
    Sock->OnError = [&](TComponent*, std::uint16_t code, const std::string&) {
        errors.push_back(code);
    };
    Sock->TimeOut = 5000;
    const auto receive = [&] {
        if (c.append)
            Sock->AppendFile(PathOf("in.bin"));
        else
            Sock->CaptureFile(PathOf("in.bin"));
    };
    ExpectFailure<ESockError>(receive, "10054:Connection reset by peer");
    EXPECT_EQ(errors, std::vector<std::uint16_t>{10054});
    EXPECT_EQ(Sock->LastErrorCode, 10054);
    EXPECT_FALSE(Sock->Timer->Enabled());
    EXPECT_LE(Sock->BytesRecvd, 20000);
    Peer.Join();
}

INSTANTIATE_TEST_SUITE_P(Receives, ResetMidFile,
                         ::testing::Values(ResetCase{"CaptureFile", false},
                                           ResetCase{"AppendFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
