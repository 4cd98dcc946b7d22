// The platform's queue, windows and timers, and its socket notifications and host lookups on
// real loopback sockets.
#include "Application.h"
#include "Messages.h"
#include "Sockets.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Seen {
    plat::WindowHandle window;
    unsigned message;
    plat::WParam wParam;
    plat::LParam lParam;
};
// The window procedure is a plain function without access to the fixture, so what it records and
// the hook it calls live at namespace scope. SetUp resets both for each test.
std::vector<Seen> seen;
std::function<void(const Seen&)> onMessage;

// Records the message before calling the hook, so the hook already finds it in `seen`. The hook
// gets a reference into the vector, so it must not dispatch messages itself: a nested push_back
// could move the elements.
plat::LResult RecordingProc(plat::WindowHandle w, unsigned m, plat::WParam wp, plat::LParam lp) {
    seen.push_back({w, m, wp, lp});
    if (onMessage)
        onMessage(seen.back());
    return 0;
}

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The class stays registered for the rest of the process, so only the first test registers
        // it.
        if (!plat::IsWindowClassRegistered("PlatformTestClass")) {
            ASSERT_TRUE(plat::RegisterWindowClass("PlatformTestClass", RecordingProc));
        }
        window = plat::CreateHiddenWindow("PlatformTestClass");
        ASSERT_NE(window, 0u);
        // Cleared after the window is created, so that a message sent during creation would not
        // count in a test.
        seen.clear();
        onMessage = nullptr;
    }
    // The hook is dropped here because it may hold references to the fixture, which is about to go
    // away. The window may already be gone, as one test destroys it itself.
    void TearDown() override {
        plat::DestroyWindow(window);
        onMessage = nullptr;
    }
    // Pumps, sleeping between passes, until the predicate holds or the deadline passes.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
        // The predicate is tested before each pass, so a condition that already holds costs no
        // wait. The deadline is only looked at between passes, so one long wait for messages can
        // overrun it.
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Application->AwaitAndProcessMessages();
        }
        return true;
    }
    // Returns copies in order of arrival, so an index keeps its meaning when more messages are
    // recorded later.
    std::vector<Seen> MessagesFor(unsigned message) const {
        std::vector<Seen> out;
        for (const auto& s : seen)
            if (s.message == message)
                out.push_back(s);
        return out;
    }
    plat::WindowHandle window = 0;
};

// Binds to port 0, so the kernel picks a free port, and getsockname then reads it back into `port`
// in host order. The caller closes the returned descriptor.
int ListenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Takes the port in host order and stores it in network order. Port 0 leaves the choice to the
// kernel when the address is bound.
plat::SockAddrIn Loopback(int port) {
    plat::SockAddrIn a;
    a.family = plat::AfInet;
    a.port = plat::HostToNetShort(std::uint16_t(port));
    a.address = plat::InetAddr("127.0.0.1");
    return a;
}

TEST_F(EventLoopTest, PostedMessagesArriveOnceInOrderAndDieWithTheirWindow) {
    ASSERT_TRUE(plat::PostMessageTo(window, 2000, 1, 10));
    ASSERT_TRUE(plat::PostMessageTo(window, 2001, 2, 20));
    Application->ProcessMessages();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, 2000u);
    EXPECT_EQ(seen[1].lParam, 20);
    // A second pass over the empty queue shows that the first one removed what it delivered.
    Application->ProcessMessages();
    EXPECT_EQ(seen.size(), 2u);

    // This message is queued successfully but must vanish with its window, while a post to the
    // destroyed window is refused outright.
    plat::PostMessageTo(window, 2002, 0, 0);
    plat::DestroyWindow(window);
    Application->ProcessMessages();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(plat::PostMessageTo(window, 2003, 0, 0));
}

TEST_F(EventLoopTest, AMessagePostedDuringDispatchWaitsForTheNextPass) {
    // A pass delivers only what was queued when it began. Otherwise a window that answers each
    // message by posting another could keep ProcessMessages from ever returning.
    onMessage = [&](const Seen& s) {
        if (s.message == 2000)
            plat::PostMessageTo(window, 2001, 0, 0);
    };
    plat::PostMessageTo(window, 2000, 0, 0);
    Application->ProcessMessages();
    EXPECT_EQ(seen.size(), 1u);
    Application->ProcessMessages();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(EventLoopTest, TimerTicksWhilePumpedAndStopsWhenKilled) {
    // An interval of 0 is refused.
    EXPECT_FALSE(plat::SetWindowTimer(window, 1, 0));
    ASSERT_TRUE(plat::SetWindowTimer(window, 1, 20));
    ASSERT_TRUE(PumpUntil([&] { return MessagesFor(plat::TimerMessage).size() >= 3; }));
    EXPECT_EQ(MessagesFor(plat::TimerMessage)[0].wParam, 1u);
    plat::KillWindowTimer(window, 1);
    // Counted after the timer is killed. The 60 ms that follow are three intervals of 20 ms, so a
    // timer still running would raise the number.
    std::size_t ticks = MessagesFor(plat::TimerMessage).size();
    plat::Sleep(60);
    Application->ProcessMessages();
    EXPECT_EQ(MessagesFor(plat::TimerMessage).size(), ticks);
}

TEST_F(EventLoopTest, AnUnpumpedTimerQueuesOneTickOnly) {
    // Each 40 ms sleep covers eight intervals of 5 ms. If ticks piled up there would be about
    // sixteen after both passes, but only one may be pending at a time.
    ASSERT_TRUE(plat::SetWindowTimer(window, 1, 5));
    plat::Sleep(40);
    Application->ProcessMessages();
    plat::Sleep(40);
    // The first tick was dispatched; at most one more may be pending now.
    Application->ProcessMessages();
    EXPECT_LE(MessagesFor(plat::TimerMessage).size(), 2u);
    plat::KillWindowTimer(window, 1);
}

TEST_F(EventLoopTest, SocketEventsArriveOncePerEventWithTheirErrors) {
    int port = 0;
    int listener = ListenOnLoopback(port);
    plat::SocketId s = plat::OpenSocket(plat::AfInet, plat::SockStream, plat::IpProtoTcp);
    ASSERT_NE(s, plat::InvalidSocket);
    ASSERT_EQ(plat::AsyncSelect(s, window, 1125, 61), 0);
    int rc = plat::Connect(s, Loopback(port));
    // Connect may succeed at once or report that it is in progress; the outcome arrives as a
    // message in both cases.
    if (rc != 0) {
        EXPECT_EQ(plat::LastSocketError(), plat::WsaEWouldBlock);
    }
    ASSERT_TRUE(PumpUntil([&] { return !MessagesFor(1125).empty(); }));
    // The whole value is compared, not just its low word, so this also checks that the error in
    // the high word is 0.
    EXPECT_EQ(MessagesFor(1125)[0].lParam, plat::FdConnect);
    EXPECT_EQ(MessagesFor(1125)[0].wParam, s);

    int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_EQ(::send(peer, "x", 1, 0), 1);
    ASSERT_TRUE(PumpUntil([&] { return MessagesFor(1125).size() >= 2; }));
    EXPECT_EQ(MessagesFor(1125)[1].lParam, plat::FdRead);
    char buffer[4];
    // Peeking leaves the byte in place, so the plain read after it gets the same byte again.
    EXPECT_EQ(plat::Recv(s, buffer, 4, plat::MsgPeek), 1);
    EXPECT_EQ(plat::Recv(s, buffer, 4, 0), 1);
    ::close(peer);
    ASSERT_TRUE(PumpUntil([&] { return MessagesFor(1125).size() >= 3; }));
    EXPECT_EQ(MessagesFor(1125)[2].lParam, plat::FdClose);
    // One more pass, to catch a second close notification. Reading then returns 0, the end of the
    // stream.
    Application->ProcessMessages();
    EXPECT_EQ(MessagesFor(1125).size(), 3u) << "close is reported once";
    EXPECT_EQ(plat::Recv(s, buffer, 4, 0), 0);
    EXPECT_EQ(plat::CloseSocket(s), 0);
    ::close(listener);
}

TEST_F(EventLoopTest, RefusedConnectReportsTheErrorInTheHighWord) {
    int port = 0;
    ::close(ListenOnLoopback(port)); // nothing listens there now
    plat::SocketId s = plat::OpenSocket(plat::AfInet, plat::SockStream, 0);
    plat::AsyncSelect(s, window, 1125, 61);
    plat::Connect(s, Loopback(port));
    // The event is in the low word of lParam and the error in the high word, so the two are taken
    // apart with a mask and a shift.
    ASSERT_TRUE(PumpUntil([&] { return !MessagesFor(1125).empty(); }));
    auto m = MessagesFor(1125)[0];
    EXPECT_EQ(m.lParam & 0xFFFF, plat::FdConnect);
    EXPECT_EQ(m.lParam >> 16, plat::WsaEConnRefused);
    plat::Sleep(20);
    Application->ProcessMessages();
    EXPECT_EQ(MessagesFor(1125).size(), 1u) << "no close event for a connect that failed";
    plat::CloseSocket(s);
}

TEST_F(EventLoopTest, ClosingASocketDropsItsQueuedNotifications) {
    int port = 0;
    int listener = ListenOnLoopback(port);
    plat::SocketId s = plat::OpenSocket(plat::AfInet, plat::SockStream, 0);
    plat::AsyncSelect(s, window, 1125, 61);
    plat::Connect(s, Loopback(port));
    // Let the connection come up without dispatching, then close before the pump delivers.
    plat::Sleep(20);
    // By now the connection has had time to come up, so a notification may be due. Closing the
    // socket must cancel it, or the window would be told about a socket that no longer exists.
    plat::CloseSocket(s);
    Application->ProcessMessages();
    EXPECT_TRUE(MessagesFor(1125).empty());
    ::close(listener);
}

TEST_F(EventLoopTest, ListeningSocketReportsAcceptAndTheAcceptedPeer) {
    plat::SocketId l = plat::OpenSocket(plat::AfInet, plat::SockStream, 0);
    plat::SockAddrIn any = Loopback(0);
    any.address = plat::InetAddr("0.0.0.0");
    ASSERT_EQ(plat::Bind(l, any), 0);
    // Notifications are requested before the socket listens, so no client can connect unnoticed.
    plat::AsyncSelect(l, window, 1126, plat::FdAccept);
    ASSERT_EQ(plat::Listen(l, 1), 0);
    plat::SockAddrIn local;
    plat::GetSockName(l, local);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // local.port is already in network order, so it is copied without conversion.
    to.sin_port = local.port;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This blocking connect does not hang the single thread: the kernel completes the handshake
    // from the listen backlog, before Accept is called.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(PumpUntil([&] { return !MessagesFor(1126).empty(); }));
    EXPECT_EQ(MessagesFor(1126)[0].lParam, plat::FdAccept);
    plat::SockAddrIn peer;
    plat::SocketId a = plat::Accept(l, &peer);
    ASSERT_NE(a, plat::InvalidSocket);
    EXPECT_EQ(plat::InetNtoa(peer.address), "127.0.0.1");
    plat::CloseSocket(a);
    plat::CloseSocket(l);
    ::close(client);
}

TEST_F(EventLoopTest, LookupWritesItsBufferAtDispatchOnlyWhileTheWindowLives) {
    char buffer[1024] = {};
    plat::AsyncGetHostByName(window, 1126, "localhost", buffer, sizeof buffer);
    ASSERT_TRUE(PumpUntil([&] { return !MessagesFor(1126).empty(); }));
    EXPECT_EQ(MessagesFor(1126)[0].lParam >> 16, 0);
    // The entry and the data it points to lie inside the caller's buffer, so the buffer must
    // outlive each use of `entry`.
    auto* entry = reinterpret_cast<plat::HostEntry*>(buffer);
    std::uint32_t address = 0;
    std::memcpy(&address, entry->addressList[0], 4);
    EXPECT_EQ(plat::InetNtoa(address), "127.0.0.1");

    // The .invalid domain is reserved and never resolves, so this lookup fails on any machine with
    // a working resolver.
    plat::AsyncGetHostByName(window, 1126, "no-such-host.invalid", buffer, sizeof buffer);
    ASSERT_TRUE(PumpUntil([&] { return MessagesFor(1126).size() >= 2; }));
    EXPECT_EQ(MessagesFor(1126)[1].lParam >> 16, plat::WsaHostNotFound);

    char doomed[1024];
    // Filled with a known byte, so that a late write would show. The window is destroyed before
    // any pass, and the sleep gives the lookup time to finish before the pump runs.
    std::memset(doomed, 0x5A, sizeof doomed);
    plat::WindowHandle other = plat::CreateHiddenWindow("PlatformTestClass");
    plat::AsyncGetHostByName(other, 1126, "localhost", doomed, sizeof doomed);
    plat::DestroyWindow(other);
    plat::Sleep(50);
    Application->ProcessMessages();
    EXPECT_EQ(doomed[0], 0x5A) << "a destroyed window's lookup writes nothing";
}

TEST_F(EventLoopTest, ALaterLookupIntoTheSameBufferSupersedesAnUndeliveredOne) {
    char buffer[1024] = {};
    // The failing lookup comes first, so the error word tells which of the two was delivered: 0
    // can only come from "localhost". The extra sleep and pass give the older one a chance to turn
    // up wrongly.
    plat::AsyncGetHostByName(window, 1126, "no-such-host.invalid", buffer, sizeof buffer);
    plat::AsyncGetHostByName(window, 1126, "localhost", buffer, sizeof buffer);
    ASSERT_TRUE(PumpUntil([&] { return !MessagesFor(1126).empty(); }));
    plat::Sleep(50);
    Application->ProcessMessages();
    ASSERT_EQ(MessagesFor(1126).size(), 1u);
    EXPECT_EQ(MessagesFor(1126)[0].lParam >> 16, 0) << "only the newer lookup is delivered";
}

TEST_F(EventLoopTest, AnIdleWaitWakesForAPostedMessage) {
    // Nothing is pending but a timer: the wait sleeps until it is due, without spinning.
    ASSERT_TRUE(plat::SetWindowTimer(window, 7, 30));
    auto start = std::chrono::steady_clock::now();
    Application->AwaitAndProcessMessages();
    // The bound is below the 30 ms interval because part of it has already passed when the clock
    // is read. A wait that returned at once would fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    EXPECT_EQ(MessagesFor(plat::TimerMessage).size(), 1u);
    plat::KillWindowTimer(window, 7);
}

TEST(SocketErrorNumbers, SystemErrorsBecomeWindowsSocketsNumbers) {
    plat::SocketId s = plat::OpenSocket(plat::AfInet, plat::SockStream, 0);
    char c;
    EXPECT_EQ(plat::Recv(s, &c, 1, 0), plat::SocketError);
    EXPECT_EQ(plat::LastSocketError(), plat::WsaENotConn);
    // On Linux, sending on a TCP socket that was never connected fails with EPIPE and raises
    // SIGPIPE, which by default ends the process. The platform layer must hold back the signal and
    // report the same error as for reading.
    EXPECT_EQ(plat::Send(s, "x", 1, 0), plat::SocketError) << "no SIGPIPE either";
    EXPECT_EQ(plat::LastSocketError(), plat::WsaENotConn);
    plat::CloseSocket(s);
    EXPECT_EQ(plat::InetAddr("not an address"), 0xFFFFFFFFu);
    EXPECT_EQ(plat::InetNtoa(plat::InetAddr("10.1.2.3")), "10.1.2.3");
}

} // namespace
