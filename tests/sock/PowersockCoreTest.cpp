// TPowersock core against real loopback sockets: notification dispatch, status, error texts,
// the socket service count, the time-out hookup and destruction.
#include "Powersock.h"
#include "PumpUntil.h"
#include "TestPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A plain system socket: the far end of the component's connection.
class Fd {
public:
    // Owns the descriptor, with -1 standing for none. Moving is the way to pass it on, so two
    // objects do not close the same number.
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // Swapping hands the old descriptor to `other`, whose destructor closes it. When a temporary
    // is assigned, that happens at the end of the statement.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        // Keeps the destructor from closing the number a second time, when the system may already
        // have given it to another socket.
        fd_ = -1;
    }

private:
    int fd_;
};

// Sockets here are bound to port 0, so the number the system chose has to be asked for. It comes
// in network byte order.
std::uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Also true when the peer has closed or reset the connection, because poll reports those as events
// as well. It is false once five seconds pass without one.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
}

class Listener {
public:
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = Loopback(0);
        ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_.get(), 4);
        port_ = LocalPort(fd_.get());
    }
    std::uint16_t port() const { return port_; }
    // The next connection, or an invalid Fd after the watchdog's five seconds.
    Fd AcceptPeer() {
        // accept on this blocking socket would hang the test if no connection came, so poll puts a
        // limit on the wait first.
        if (!Readable(fd_.get()))
            return Fd();
        return Fd(::accept(fd_.get(), nullptr, nullptr));
    }

private:
    Fd fd_;
    std::uint16_t port_ = 0;
};

// A loopback port with nobody listening: bound once, then released.
std::uint16_t ClosedPort() {
    Fd probe(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(0);
    ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The port is read before the probe's destructor closes the socket. The probe did not listen
    // at any time, so a connect to this port is refused.
    return LocalPort(probe.get());
}

// Connects the component's socket directly, without the component's own connect logic. The return
// value is ignored because the outcome arrives later as a notification, which needs a message pump
// to be seen.
void StartConnect(TPowersock& component, std::uint16_t port) {
    plat::Connect(component.SocketHandle,
                  plat::SocketAddress::Ipv4(plat::InetAddr("127.0.0.1"), port));
}

// Packs a notification as Winsock does, with the event in the low word and the error in the high
// word. Event(16, 10061) is 10061 * 65536 + 16 = 659357712. Events are 1 for read, 8 for accept,
// 16 for connect and 32 for close.
constexpr plat::LParam Event(unsigned event, unsigned error = 0) {
    return plat::LParam((error << 16) | event);
}

// Counts what a component fires.
struct Observer {
    int connects = 0, disconnects = 0, dataReady = 0, acceptReady = 0;
    std::vector<std::string> statuses;
    // The handlers capture `this`, so no event may fire once the Observer is gone. Tests that
    // declare it after the component destroy it first and rely on the component's destructor
    // firing nothing.
    void Attach(TPowersock& component) {
        component.OnConnect = [this](TObject*) { ++connects; };
        component.OnDisconnect = [this](TObject*) { ++disconnects; };
        component.OnDataReady = [this](TObject*) { ++dataReady; };
        component.OnAcceptReady = [this](TObject*) { ++acceptReady; };
        component.OnStatus = [this](TComponent*, const std::string& s) { statuses.push_back(s); };
    }
    bool Saw(const std::string& status) const {
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
};

class PowersockCore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(WinsockUsers.load(), 0) << "a component leaked from a test"; }
    // Runs after the test body's locals are destroyed, so a count above zero means that a
    // component was not released or that a constructor or destructor miscounted.
    void TearDown() override { EXPECT_EQ(WinsockUsers.load(), 0); }

    // Connects `component` to the listener and returns the accepted far end.
    Fd ConnectToPeer(TPowersock& component) {
        StartConnect(component, listener.port());
        // Accepting needs no pumping because the system completes the handshake. Connected does,
        // since it changes when the connect notification is dispatched.
        Fd peer = listener.AcceptPeer();
        EXPECT_TRUE(PumpUntil([&] { return component.Connected; }));
        // The caller must keep the returned Fd, because dropping it closes the connection and the
        // component would see a disconnect.
        return peer;
    }

    Listener listener;
};

TEST_F(PowersockCore, ConnectThenPeerCloseDisconnectsAndOpensAFreshSocket) {
    TPowersock component(nullptr);
    Observer seen;
    seen.Attach(component);
    Fd peer = ConnectToPeer(component);
    ASSERT_TRUE(component.Connected);
    EXPECT_TRUE(component.Succeeded);
    EXPECT_EQ(seen.connects, 1);

    peer.reset();
    ASSERT_TRUE(PumpUntil([&] { return seen.disconnects == 1; }));
    EXPECT_FALSE(component.Connected);
    // The component opens the new socket itself while handling the close, so the next connect
    // needs no preparation.
    ASSERT_NE(component.SocketHandle, NoSocket);

    // The fresh socket has its notifications and connects again.
    Fd second = ConnectToPeer(component);
    EXPECT_TRUE(component.Connected);
    EXPECT_EQ(seen.connects, 2);
}

// A close behind unread data reaches the component only after the last byte was read, so an
// event-driven reader sees every read notification first and the close still arrives.
TEST_F(PowersockCore, CloseBehindUnreadDataComesAfterTheLastByte) {
    TPowersock component(nullptr);
    Observer seen;
    seen.Attach(component);
    Fd peer = ConnectToPeer(component);
    ASSERT_EQ(::send(peer.get(), "xy", 2, 0), 2);
    peer.reset();
    ASSERT_TRUE(PumpUntil([&] { return seen.dataReady == 1; }));
    // Gives a close that comes too early time to show up. Without this pause the two checks below
    // would pass simply because nothing had been dispatched yet.
    PumpFor(30ms);
    EXPECT_TRUE(component.Connected);
    EXPECT_EQ(seen.disconnects, 0);
    EXPECT_EQ(component.Read(0), "xy");
    ASSERT_TRUE(PumpUntil([&] { return seen.disconnects == 1; }));
    EXPECT_FALSE(component.Connected);
    // Taking both bytes at once leaves nothing to announce, so no second read notification may
    // follow.
    EXPECT_EQ(seen.dataReady, 1);
}

// The close notification itself still leaves a connection with unread data alone.
TEST_F(PowersockCore, CloseNotificationWhileAByteIsUnreadIsIgnored) {
    TPowersock component(nullptr);
    Observer seen;
    seen.Attach(component);
    Fd peer = ConnectToPeer(component);
    ASSERT_EQ(::send(peer.get(), "x", 1, 0), 1);
    ASSERT_TRUE(PumpUntil([&] { return seen.dataReady == 1; }));
    // Built by hand because the platform holds the close back while data is unread, as the test
    // above shows. Calling the handler directly is the way to exercise the component's own check.
    TMessage close{SocketNotifyMessage, component.SocketHandle, Event(32), 0};
    component.HandleSocketMessage(close);
    EXPECT_TRUE(component.Connected);
    EXPECT_EQ(seen.disconnects, 0);
}

struct ReaderCase {
    const char* name;
    bool peerCloses;
};
void PrintTo(const ReaderCase& c, std::ostream* out) {
    *out << c.name;
}

class OneByteReader : public PowersockCore, public ::testing::WithParamInterface<ReaderCase> {};

// A reader that takes one byte per read notification gets one for each byte, and a close that
// came with the data arrives after the last of them.
TEST_P(OneByteReader, GetsANotificationPerByteThenTheClose) {
    const ReaderCase c = GetParam();
    TPowersock component(nullptr);
    std::string log;
    // Reading from inside the handler is what brings the next notification as long as bytes
    // remain, so ten bytes need ten rounds.
    component.OnDataReady = [&](TObject*) { log += component.Read(1); };
    component.OnDisconnect = [&](TObject*) { log += '|'; };
    Fd peer = ConnectToPeer(component);
    ASSERT_EQ(::send(peer.get(), "0123456789", 10, 0), 10);
    if (c.peerCloses)
        peer.reset();
    const std::string expected = c.peerCloses ? "0123456789|" : "0123456789";
    // Waits for the length and not for the exact text, so a wrong log ends the wait at once and is
    // shown by the comparison below.
    ASSERT_TRUE(PumpUntil([&] { return log.size() >= expected.size(); })) << log;
    PumpFor(30ms);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(component.Connected, !c.peerCloses);
}

INSTANTIATE_TEST_SUITE_P(Peers, OneByteReader,
                         ::testing::Values(ReaderCase{"StaysOpen", false},
                                           ReaderCase{"ClosesWithTheData", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PowersockCore, RefusedConnectClearsSucceededAndFiresNoConnect) {
    TPowersock component(nullptr);
    Observer seen;
    seen.Attach(component);
    // Starts out true so that its change to false proves the refusal was dispatched. No event
    // handler reports it here.
    component.Succeeded = true;
    StartConnect(component, ClosedPort());
    ASSERT_TRUE(PumpUntil([&] { return !component.Succeeded; }));
    EXPECT_FALSE(component.Connected);
    EXPECT_EQ(seen.connects, 0);
}

TEST_F(PowersockCore, DataAvailablePeeksWithoutConsumingOrTouchingTheLastError) {
    TPowersock component(nullptr);
    Fd peer = ConnectToPeer(component);
    // A value no socket call would store, so any write by DataAvailable shows, even the
    // would-block result of peeking at an empty socket.
    component.LastErrorCode = -7;
    EXPECT_FALSE(component.DataAvailable());
    ASSERT_EQ(::send(peer.get(), "y", 1, 0), 1);
    ASSERT_TRUE(PumpUntil([&] { return component.DataAvailable(); }));
    // The second true shows that the first successful call left the byte in the socket.
    EXPECT_TRUE(component.DataAvailable());
    EXPECT_EQ(component.LastErrorCode, -7);
}

struct PostedCase {
    const char* name;
    unsigned message;
    plat::LParam lParam;
    // The flags expected after dispatch. `succeeded` also sets the start value, which is its
    // opposite.
    bool succeeded, eventDone, connected;
    int dataReady, acceptReady;
};
void PrintTo(const PostedCase& c, std::ostream* out) {
    *out << c.name;
}

class PowersockPosted : public PowersockCore, public ::testing::WithParamInterface<PostedCase> {};

// Messages posted to the notification window take the same road as the platform's own.
TEST_P(PowersockPosted, DispatchSetsTheFlagsAndFiresTheEvents) {
    const PostedCase& c = GetParam();
    TPowersock component(nullptr);
    Observer seen;
    seen.Attach(component);
    // Starting from the opposite value gives PumpUntil a change to wait for in each row, including
    // those that fire no event.
    component.Succeeded = !c.succeeded;
    ASSERT_TRUE(
        plat::PostMessageTo(component.NotifyWindow, c.message, component.SocketHandle, c.lParam));
    ASSERT_TRUE(PumpUntil([&] { return component.Succeeded == c.succeeded; }));
    EXPECT_EQ(component.EventDone, c.eventDone);
    EXPECT_EQ(component.Connected, c.connected);
    EXPECT_EQ(seen.dataReady, c.dataReady);
    EXPECT_EQ(seen.acceptReady, c.acceptReady);
    EXPECT_EQ(seen.connects, 0);
    EXPECT_EQ(seen.disconnects, 0);
}

// Rows with message 1126 are the ones that set EventDone, and they fire no OnAcceptReady even for
// the accept event. Messages above 1126 change Succeeded and nothing else checked here. A nonzero
// high word makes Succeeded false whatever the event is.
INSTANTIATE_TEST_SUITE_P(
    Messages, PowersockPosted,
    ::testing::Values(
        PostedCase{"Read", 1125, Event(1), true, false, false, 1, 0},
        PostedCase{"Accept", 1125, Event(8), true, false, true, 0, 1},
        PostedCase{"OutOfBandWithError", 1125, Event(4, 5), false, false, false, 0, 0},
        PostedCase{"ConnectWithError", 1125, Event(16, 10061), false, false, false, 0, 0},
        PostedCase{"LookupDone", 1126, Event(0), true, true, false, 0, 0},
        PostedCase{"LookupFailed", 1126, Event(0, 11001), false, true, false, 0, 0},
        PostedCase{"ListenAccept", 1126, Event(8), true, true, true, 0, 0},
        PostedCase{"AboveWithError", 1200, Event(16, 7), false, false, false, 0, 0},
        PostedCase{"AboveConnect", 1127, Event(8), true, false, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PowersockCore, WindowProcAnswersNotificationsWithZeroAndOthersByDefault) {
    TPowersock component(nullptr);
    const plat::WindowHandle window = component.NotifyWindow;
    // Calls the window procedure directly, so the result is there without pumping. The error 3 in
    // the high word must clear Succeeded.
    EXPECT_EQ(SocketWindowProc(window, 1200, 0, Event(0, 3)), 0);
    EXPECT_FALSE(component.Succeeded);
    // Set again so that a wrongly handled 1124, which carries the same error, would be seen
    // clearing it.
    component.Succeeded = true;
    EXPECT_EQ(SocketWindowProc(window, 1124, 0, Event(0, 3)),
              plat::DefaultWindowProc(window, 1124, 0, Event(0, 3)));
    EXPECT_TRUE(component.Succeeded); // below 1125: not ours
}

TEST_F(PowersockCore, DispatchDiscardsHandlerExceptions) {
    TPowersock component(nullptr);
    const auto fail = [](TObject*) { throw Exception("handler failed"); };
    component.OnDataReady = fail;
    component.OnAcceptReady = fail;
    component.OnConnect = fail;
    // One event for each of the three failing handlers: 1 reaches OnDataReady, 8 OnAcceptReady and
    // 16 OnConnect.
    for (unsigned event : {1u, 8u, 16u}) {
        TMessage message{SocketNotifyMessage, 0, Event(event), 0};
        EXPECT_NO_THROW(component.HandleSocketMessage(message)) << event;
    }
    // The connection state must not depend on a handler returning normally.
    EXPECT_TRUE(component.Connected);
}

struct LevelCase {
    std::int32_t level;
    std::vector<std::string> expected;
};
void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << "level " << c.level;
}

class PowersockStatus : public PowersockCore, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(PowersockStatus, DeliversTextsUpToTheLevel) {
    TPowersock component(nullptr);
    Observer seen;
    seen.Attach(component);
    component.ReportLevel = GetParam().level;
    // The two calls report at different levels: the text of Cancel passes at 8 but not at 4, while
    // that of RequestCloseSocket passes at both. The order of the calls gives the order in the
    // expected lists.
    component.Cancel();
    component.RequestCloseSocket();
    EXPECT_EQ(seen.statuses, GetParam().expected);
    // StatusText holds the last text that passed the level. A suppressed text is not stored
    // either, so at level 0 it stays empty.
    EXPECT_EQ(component.StatusText,
              GetParam().expected.empty() ? std::string() : GetParam().expected.back());
}

INSTANTIATE_TEST_SUITE_P(Levels, PowersockStatus,
                         ::testing::Values(LevelCase{-1, {}}, LevelCase{0, {}},
                                           LevelCase{4, {"Request Close Socket"}},
                                           LevelCase{8, {"Canceling", "Request Close Socket"}}));

TEST_F(PowersockCore, StatusHandlerExceptionsAreDiscarded) {
    TPowersock component(nullptr);
    component.ReportLevel = 8;
    component.OnStatus = [](TComponent*, const std::string&) { throw Exception("no"); };
    EXPECT_NO_THROW(component.Cancel());
    // The flag and StatusText must both be set although the handler threw, so a failing status
    // display cannot undo a cancel.
    EXPECT_TRUE(component.Canceled);
    EXPECT_EQ(component.StatusText, "Canceling");
}

struct ErrorTextCase {
    std::uint16_t code;
    const char* text;
};
void PrintTo(const ErrorTextCase& c, std::ostream* out) {
    *out << c.code;
}

class PowersockErrorText : public PowersockCore,
                           public ::testing::WithParamInterface<ErrorTextCase> {};

TEST_P(PowersockErrorText, LooksUpTheTable) {
    TPowersock component(nullptr);
    // A nonempty start value shows that the text is replaced for each code, including 0, which
    // must leave it empty.
    std::string text = "previous";
    component.LookupErrorMessage(GetParam().code, text);
    EXPECT_EQ(text, GetParam().text);
}

// Known codes give "code:text". Others, such as 10000, give the "Unknown Error No." form with the
// number at the end.
INSTANTIATE_TEST_SUITE_P(
    Codes, PowersockErrorText,
    ::testing::Values(ErrorTextCase{0, ""}, ErrorTextCase{10061, "10061:Connection refused"},
                      ErrorTextCase{10035, "10035:Operation would block"},
                      ErrorTextCase{10004, "10004:Interrupted system call"},
                      ErrorTextCase{11004, "11004:Valid name, no data record of requested type"},
                      ErrorTextCase{10047, "10047:Address family not supported by protocol family"},
                      ErrorTextCase{10000, "Unknown Error No. 10000"},
                      ErrorTextCase{12345, "Unknown Error No. 12345"}));

TEST_F(PowersockCore, LookupReportsItsNameWithThePreviousText) {
    TPowersock component(nullptr);
    component.ReportLevel = 8;
    std::string text = "abc";
    component.LookupErrorMessage(10061, text);
    // The status is the label followed directly by the caller's old text, "abc", so it is put
    // together before the lookup replaces that text.
    EXPECT_EQ(component.StatusText, "Looking Up Error Messageabc");
}

TEST_F(PowersockCore, RaiseSocketErrorLetsWouldBlockPass) {
    TPowersock component(nullptr);
    int errors = 0;
    component.OnError = [&](TComponent*, std::uint16_t, const std::string&) { ++errors; };
    Fd peer = ConnectToPeer(component);
    char byte;
    // Nothing has been sent, so the non-blocking receive fails with would-block. RaiseSocketError
    // works from this last error, so no other socket call may come in between.
    ASSERT_EQ(plat::Recv(component.SocketHandle, &byte, 1, 0), plat::SocketError);
    ASSERT_EQ(plat::LastSocketError(), plat::WsaEWouldBlock);
    EXPECT_NO_THROW(component.RaiseSocketError(plat::WsaEWouldBlock));
    EXPECT_EQ(component.LastErrorCode, plat::WsaEWouldBlock);
    EXPECT_EQ(errors, 0);
}

TEST_F(PowersockCore, RaiseSocketErrorFiresOnErrorThenRaises) {
    TPowersock component(nullptr);
    std::vector<std::pair<std::uint16_t, std::string>> errors;
    component.OnError = [&](TComponent* sender, std::uint16_t code, const std::string& text) {
        EXPECT_EQ(sender, &component);
        errors.emplace_back(code, text);
    };
    char byte;
    ASSERT_EQ(plat::Recv(component.SocketHandle, &byte, 1, 0), plat::SocketError);
    ASSERT_EQ(plat::LastSocketError(), plat::WsaENotConn);
    try {
        // The argument is not the error that gets raised. Would-block is passed here, but the last
        // error is "not connected", and that is what reaches LastErrorCode, OnError and the
        // exception.
        component.RaiseSocketError(plat::WsaEWouldBlock);
        FAIL() << "no exception";
    } catch (const ESockError& e) {
        EXPECT_EQ(e.Message, "10057:Socket is not connected");
    }
    EXPECT_EQ(component.LastErrorCode, plat::WsaENotConn);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, plat::WsaENotConn);
    EXPECT_EQ(errors[0].second, "10057:Socket is not connected");

    // A failing OnError takes the place of the socket error.
    component.OnError = [](TComponent*, std::uint16_t, const std::string&) {
        throw Exception("from handler");
    };
    // Fails again on purpose to set the last socket error anew for the second call.
    plat::Recv(component.SocketHandle, &byte, 1, 0);
    try {
        component.RaiseSocketError(plat::WsaEWouldBlock);
        FAIL() << "no exception";
    } catch (const ESockError&) {
        FAIL() << "the handler's exception was replaced";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "from handler");
    }
}

struct CheckCase {
    const char* name;
    // What the test's handler does: whether it is set at all, which answer it gives, and whether
    // it marks the component connected.
    bool handler, setsHandled, connects;
    bool raises;
    int calls;
};
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class PowersockCheck : public PowersockCore, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PowersockCheck, OffersTheHandlerOneChance) {
    const CheckCase& c = GetParam();
    TPowersock component(nullptr);
    int calls = 0;
    if (c.handler)
        component.OnConnectionRequired = [&](bool& handled) {
            // The component must pass in false, so a handler that leaves the argument alone counts
            // as not having handled the request.
            EXPECT_FALSE(handled);
            ++calls;
            handled = c.setsHandled;
            if (c.connects)
                component.Connected = true;
        };
    bool raised = false;
    try {
        component.CheckConnection();
    } catch (const ESockError&) {
        // ESockError would also match the catch below, so it is caught first to pin down the type:
        // a missing connection is not reported as a socket error.
        ADD_FAILURE() << "expected a plain Exception";
    } catch (const Exception& e) {
        raised = true;
        EXPECT_EQ(e.Message, "Not Connected");
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(calls, c.calls);
}

// Both conditions are needed. Handled without a connection still raises, and so does a connection
// made without setting `handled`. The handler is asked once and there is no retry.
INSTANTIATE_TEST_SUITE_P(
    Handlers, PowersockCheck,
    ::testing::Values(CheckCase{"NoHandler", false, false, false, true, 0},
                      CheckCase{"HandledButNotConnected", true, true, false, true, 1},
                      CheckCase{"NotHandled", true, false, true, true, 1},
                      CheckCase{"HandledAndConnected", true, true, true, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PowersockCore, CheckConnectionPassesWhenConnected) {
    TPowersock component(nullptr);
    Fd peer = ConnectToPeer(component);
    EXPECT_NO_THROW(component.CheckConnection());
}

TEST_F(PowersockCore, ServiceStartsWithTheFirstComponentAndStopsWithTheLast) {
    auto first = std::make_unique<TPowersock>(nullptr);
    auto second = std::make_unique<TPowersock>(nullptr);
    EXPECT_EQ(WinsockUsers.load(), 2);
    // The component that starts the service records its description, six lines of it. One created
    // while the service runs leaves its list empty, as the check on `second` shows.
    ASSERT_EQ(first->WinsockInfo->Count(), 6);
    EXPECT_EQ(first->WinsockInfo->Strings(0), "Version= 1.1");
    const char* const prefixes[] = {"Version= ", "High Version= ", "Description= ",
                                    "System= ",  "Max Sockets= ",  "Max Udp pack size= "};
    // rfind with position 0 looks for the prefix at the start of the line only, so the rest may
    // differ from system to system.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(first->WinsockInfo->Strings(i).rfind(prefixes[i], 0), 0u) << i;
    EXPECT_EQ(second->WinsockInfo->Count(), 0);

    first.reset();
    EXPECT_EQ(WinsockUsers, 1);
    Fd peer = ConnectToPeer(*second); // the service still works for the survivor
    EXPECT_TRUE(second->Connected);
    second.reset();
    EXPECT_EQ(WinsockUsers.load(), 0);

    // The next component starts the service again and describes it.
    TPowersock again(nullptr);
    EXPECT_EQ(WinsockUsers, 1);
    EXPECT_EQ(again.WinsockInfo->Count(), 6);
}

// The far end learns how the component's socket closed: its first socket resets, a fresh
// one after a close ends gracefully.
TEST_F(PowersockCore, DestroyingFiresNothingAndClosesTheSocket) {
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh socket" : "first socket");
        auto component = std::make_unique<TPowersock>(nullptr);
        Observer seen;
        if (fresh)
            component->RequestCloseSocket();
        // Attached after RequestCloseSocket, so the status of that call is not recorded and the
        // list can be expected to stay empty.
        seen.Attach(*component);
        Fd peer = ConnectToPeer(*component);
        // Raised just before the destruction so that a status text sent by the destructor would
        // pass the level and be seen.
        component->ReportLevel = 8;
        component.reset();
        EXPECT_EQ(seen.disconnects, 0);
        EXPECT_TRUE(seen.statuses.empty());
        // Both endings make the socket readable. The recv below then tells them apart: 0 for a
        // graceful end, -1 with ECONNRESET for a reset.
        ASSERT_TRUE(Readable(peer.get()));
        char byte;
        const ssize_t got = ::recv(peer.get(), &byte, 1, 0);
        if (fresh) {
            EXPECT_EQ(got, 0);
        } else {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(errno, ECONNRESET);
        }
    }
}

TEST_F(PowersockCore, NotificationsForADestroyedComponentAreDropped) {
    int delivered = 0;
    auto doomed = std::make_unique<TPowersock>(nullptr);
    doomed->OnDataReady = [&](TObject*) { ++delivered; };
    // Leaves two things pending at destruction: a lookup whose result buffer belongs to the
    // component, and a read notification that is already queued.
    ASSERT_NE(plat::AsyncGetHostByName(doomed->NotifyWindow, LookupNotifyMessage, "localhost",
                                       doomed->LookupBuffer.get(), 1024),
              0u);
    ASSERT_TRUE(plat::PostMessageTo(doomed->NotifyWindow, SocketNotifyMessage, doomed->SocketHandle,
                                    Event(1)));
    doomed.reset();

    // A survivor's lookup, started later, completes after the doomed one's would have.
    TPowersock survivor(nullptr);
    ASSERT_NE(plat::AsyncGetHostByName(survivor.NotifyWindow, LookupNotifyMessage, "localhost",
                                       survivor.LookupBuffer.get(), 1024),
              0u);
    // Serves as the point in time after which a late delivery for the destroyed component would
    // have been seen. The pumping that follows adds a margin.
    ASSERT_TRUE(PumpUntil([&] { return survivor.EventDone; }));
    PumpFor(20ms);
    EXPECT_EQ(delivered, 0);
}

TEST_F(PowersockCore, HandlerMayDestroyTheComponentOnDisconnect) {
    auto* component = new TPowersock(nullptr);
    // The component is deleted while its own notification is being dispatched, so the dispatch
    // code must not touch any member once the handler has returned.
    component->OnDisconnect = [&](TObject*) {
        delete component;
        component = nullptr;
    };
    Fd peer = ConnectToPeer(*component);
    peer.reset();
    // Waits on the local pointer, since no member of the deleted component may be read.
    ASSERT_TRUE(PumpUntil([&] { return component == nullptr; }));
}

class AbortCounter : public TPowersock {
public:
    using TPowersock::TPowersock;
    // Counts and then runs the base version, so the time-out still has its usual effect on the
    // component.
    void Abort() override {
        ++aborts;
        TPowersock::Abort();
    }
    int aborts = 0;
};

TEST_F(PowersockCore, TimeOutMarksTheWaitAndAbortsOnce) {
    AbortCounter component(nullptr);
    component.TimeOut = 10;
    component.TimerOn();
    EXPECT_TRUE(component.Timer->Enabled());
    ASSERT_TRUE(PumpUntil([&] { return component.TimedOut; }));
    EXPECT_TRUE(component.EventDone);
    EXPECT_TRUE(component.Canceled);
    EXPECT_FALSE(component.Timer->Enabled());
    // Four times the 10 ms time-out. A timer that kept running would have called Abort again by
    // then.
    PumpFor(40ms);
    EXPECT_EQ(component.aborts, 1);

    component.TimerOn(); // a new timed wait starts clean
    EXPECT_FALSE(component.TimedOut);
    component.TimerOff();
    EXPECT_FALSE(component.Timer->Enabled());
}

TEST_F(PowersockCore, NegativeTimeOutIsARangeError) {
    TPowersock component(nullptr);
    // The assignment itself is accepted. The range is checked when TimerOn uses the value.
    component.TimeOut = -1;
    EXPECT_THROW(component.TimerOn(), ERangeError);
}

// Restores the descriptor limit however the test ends.
struct DescriptorLimit {
    rlimit saved{};
    DescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &saved); }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
    // No new descriptor can be opened from now on.
    void Exhaust() {
        // dup returns the lowest free number, which is also the first one the next open would get.
        // It is closed again at once, as just the number is wanted.
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit tight = saved;
        // The limit is one more than the highest number allowed. If the lowest free descriptor is
        // 7, a limit of 7 allows 0 to 6, which are taken. The hard limit stays as it was, so the
        // destructor can raise the soft one again.
        tight.rlim_cur = rlim_t(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
};

TEST_F(PowersockCore, SocketFailureInTheConstructorUndoesTheCount) {
    { TPowersock warmUp(nullptr); } // the platform's own descriptors exist before the limit
    // The sanitizer's type checks need a descriptor the first time they meet a type.
    try {
        RangeChecked<std::uint16_t>(plat::InvalidSocket);
    } catch (const Exception&) {
    }
    try {
        throw ESockError("warm-up");
    } catch (const Exception&) {
    }
    for (bool otherUser : {false, true}) {
        SCOPED_TRACE(otherUser ? "another component lives" : "alone");
        std::unique_ptr<TPowersock> other;
        if (otherUser)
            other = std::make_unique<TPowersock>(nullptr);
        // Either 0 or 1. The failed constructor must return the count to this value, not simply to
        // zero, or the living component would lose the service.
        const std::int32_t before = WinsockUsers;
        std::string message;
        {
            // Confined to this inner block, so the old limit is back before the checks below run
            // and the other component is destroyed.
            DescriptorLimit limit;
            limit.Exhaust();
            try {
                // C++ does not run the destructor of an object whose constructor threw, so the
                // constructor has to take back its own count.
                TPowersock failing(nullptr);
            } catch (const ESockError& e) {
                message = e.Message;
            }
        }
        // Compared letter by letter, so the spelling here must stay the same as the component's.
        EXPECT_EQ(message, "Initializaton of windows sockets failed");
        EXPECT_EQ(WinsockUsers, before);
    }
}

} // namespace
