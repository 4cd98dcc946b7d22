// Host lookup, connect and disconnect against real loopback listeners.
#include "ComponentFixture.h"

namespace {

// One table row. `looksUp` tells whether OnHostResolved must fire: once for a name, not at all for
// a dotted address.
struct ConnectCase {
    const char* host;
    std::int32_t portAbove; // added to the peer's port: only the low 16 bits count
    bool looksUp;
};
// GoogleTest finds this by argument-dependent lookup and prints the row in a failure message as,
// say, "localhost +0" instead of raw bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.host << " +" << c.portAbove;
}

class ConnectTable : public PeerComponentTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectTable, ConnectsAndDisconnects) {
    const ConnectCase c = GetParam();
    int resolved = 0, connects = 0, disconnects = 0;
    Sock->OnHostResolved = [&](TComponent*) { ++resolved; };
    Sock->OnConnect = [&](TObject*) { ++connects; };
    Sock->OnDisconnect = [&](TObject*) { ++disconnects; };
    Sock->TimeOut = 5000;
    Peer.Listen();
    // Reading on after the greeting keeps the peer's side open until the component closes, so the
    // checks in between run on a live connection.
    Peer.AcceptAndRun([](PeerSocket& s) {
        s.Send("hi\r\n");
        s.ReadAll();
    });
    Sock->Host = c.host;
    // With a peer on port 40000 the third row passes 105536, whose low 16 bits are 40000 again.
    Sock->Port = Peer.Port() + c.portAbove;

    Sock->Connect();

    EXPECT_TRUE(Sock->Connected);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(resolved, c.looksUp ? 1 : 0);
    EXPECT_EQ(Sock->ReadLn(), "hi\r\n");
    // The refused second call must leave the first connection intact, since CloseAndJoin still
    // needs it.
    ExpectFailure<ESockError>([&] { Sock->Connect(); }, "Already connected");

    CloseAndJoin();
    EXPECT_FALSE(Sock->Connected);
    EXPECT_EQ(disconnects, 1);
    EXPECT_NE(Sock->SocketHandle, NoSocket); // a fresh socket, ready for the next connect
}

INSTANTIATE_TEST_SUITE_P(Hosts, ConnectTable,
                         ::testing::Values(ConnectCase{"127.0.0.1", 0, false},
                                           ConnectCase{"localhost", 0, true},
                                           ConnectCase{"127.0.0.1", 65536, false}));

// The .invalid domain is reserved and never resolves. Such a failure is reported by the exception
// alone: OnConnectionFailed stays silent because no connect was tried.
TEST_F(PeerComponentTest, NameThatDoesNotResolveGivesNullRemoteAddress) {
    bool failedEvent = false;
    Sock->OnConnectionFailed = [&](TObject*) { failedEvent = true; };
    Sock->TimeOut = 5000;
    Sock->Host = "no-such-host.invalid";
    Sock->Port = 21;
    ExpectFailure<ESockError>([&] { Sock->Connect(); }, "Null Remote Address");
    EXPECT_FALSE(failedEvent);
    EXPECT_FALSE(Sock->Connected);
}

// Setting `handled` makes Connect look at Host again, so the handler must store the corrected name
// before it returns.
TEST_F(PeerComponentTest, InvalidHostHandlerCorrectsTheHostOnce) {
    int offered = 0;
    Sock->OnInvalidHost = [&](bool& handled) {
        ++offered;
        Sock->Host = "127.0.0.1";
        handled = true;
    };
    Sock->TimeOut = 5000;
    Peer.Listen();
    Peer.AcceptAndRun([](PeerSocket& s) { s.ReadAll(); });
    Sock->Host = "no-such-host.invalid";
    Sock->Port = Peer.Port();
    Sock->Connect();
    EXPECT_TRUE(Sock->Connected);
    EXPECT_EQ(offered, 1);
    CloseAndJoin();
}

// This handler claims success each time but supplies another bad name. Asking it again after every
// failure would loop without end, so the second failure must raise.
TEST_F(PeerComponentTest, InvalidHostHandlerGetsOneChanceOnly) {
    int offered = 0;
    Sock->OnInvalidHost = [&](bool& handled) {
        ++offered;
        Sock->Host = "still-no-such-host.invalid";
        handled = true;
    };
    Sock->TimeOut = 5000;
    Sock->Host = "no-such-host.invalid";
    ExpectFailure<ESockError>([&] { Sock->Connect(); }, "Null Remote Address");
    EXPECT_EQ(offered, 1);
}

TEST_F(PeerComponentTest, RefusedConnectFiresConnectionFailedThenRaises) {
    std::vector<std::string> order;
    Sock->OnConnectionFailed = [&](TObject*) { order.push_back("failed event"); };
    Sock->TimeOut = 5000;
    Sock->Host = "127.0.0.1";
    Sock->Port = RefusingPort();
    // Written out instead of using ExpectFailure because the catch block has to add the message to
    // `order`, which then proves that the event came first and only once.
    try {
        Sock->Connect();
        ADD_FAILURE() << "connected to a refusing port";
    } catch (const ESockError& e) {
        order.push_back(e.Message);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"failed event", "Connection Failed"}));
    EXPECT_FALSE(Sock->Connected);
    EXPECT_FALSE(Sock->Succeeded);
}

TEST_F(PeerComponentTest, ConnectThatNeverCompletesTimesOut) {
    // Lives until the end of the test, so the port stays unanswered for the whole connect.
    FullBacklog unanswered;
    bool failedEvent = false;
    Sock->OnConnectionFailed = [&](TObject*) { failedEvent = true; };
    Sock->TimeOut = 200;
    Sock->Host = "127.0.0.1";
    Sock->Port = unanswered.Port();
    ExpectFailure<ESockError>([&] { Sock->Connect(); }, "Connection Timed out");
    EXPECT_TRUE(failedEvent);
    EXPECT_TRUE(Sock->TimedOut);
    // A timer left running could expire during a later operation and end that one.
    EXPECT_FALSE(Sock->Timer->Enabled());
}

// The connect and the peer's close may be dispatched in one pump, which leaves Connected
// false again; the wait must still end, with no time limit to rescue it.
TEST_F(PeerComponentTest, PeerThatClosesAtOnceStillEndsTheConnect) {
    int connects = 0;
    Sock->OnConnect = [&](TObject*) { ++connects; };
    // Without a limit only the fixture's watchdog can end a hung wait, and TearDown then reports
    // it.
    Sock->TimeOut = 0;
    Peer.Listen();
    Peer.AcceptAndRun([](PeerSocket& s) { s.Close(); });
    Sock->Host = "127.0.0.1";
    Sock->Port = Peer.Port();
    Sock->Connect();
    // Counts the event rather than testing Connected, which the peer's close may already have
    // cleared.
    EXPECT_EQ(connects, 1);
    CloseAndJoin();
}

TEST_F(PeerComponentTest, CancelFromAHandlerEndsTheConnect) {
    FullBacklog unanswered;
    Sock->TimeOut = 5000;
    Sock->Host = "127.0.0.1";
    Sock->Port = unanswered.Port();
    // Armed before Connect because Connect blocks: the timer fires inside its wait, long before
    // the 5000 ms limit, so TimedOut must stay false.
    CancelAfter(50);
    ExpectFailure<ESockError>([&] { Sock->Connect(); }, "Connection Canceled");
    EXPECT_FALSE(Sock->TimedOut);
    EXPECT_FALSE(Sock->Timer->Enabled());
}

// A cancel with nothing in progress must not be remembered, or the next operation would end at
// once.
TEST_F(PeerComponentTest, CancelBeforeConnectHasNoEffect) {
    Sock->TimeOut = 5000;
    Peer.Listen();
    Peer.AcceptAndRun([](PeerSocket& s) { s.ReadAll(); });
    Sock->Host = "127.0.0.1";
    Sock->Port = Peer.Port();
    Sock->Cancel();
    Sock->Connect();
    EXPECT_TRUE(Sock->Connected);
    CloseAndJoin();
}

// A lookup that was given up must not write its late result into a destroyed component:
// the AddressSanitizer build turns such a write into a failure.
TEST_F(PeerComponentTest, AbandonedLookupNeverWritesIntoAFreedComponent) {
    for (int round = 0; round < 3; ++round) {
        auto sock = std::make_unique<TPowersock>(nullptr);
        // The fixture sets the level on its own Sock only; this component is a local one because
        // each round has to destroy it.
        sock->ReportLevel = 8;
        sock->OnStatus = [&](TComponent*, const std::string& status) {
            if (status == "Timer On")
                sock->Cancel(); // before the lookup's first pump
        };
        sock->TimeOut = 5000;
        sock->Host = "localhost";
        ExpectFailure<ESockError>([&] { sock->Connect(); }, "Host Lookup Canceled");
        // Destroyed before the pump, so a completion that arrives late finds no component to write
        // to.
        sock.reset();
        PumpForMs(100); // the completion arrives now, if at all
    }
}

TEST_F(PeerComponentTest, ComponentStillUsableAfterAnAbandonedLookup) {
    bool cancelOnce = true;
    // Replaces the fixture's handler, so Waiting is never set in this test; a peer script that
    // awaited it would not go on.
    Sock->OnStatus = [&](TComponent*, const std::string& status) {
        if (status == "Timer On" && cancelOnce) {
            // Lowered before the cancel so that the second Connect, which may report the same
            // status, is left alone.
            cancelOnce = false;
            Sock->Cancel();
        }
    };
    Sock->TimeOut = 5000;
    Sock->Host = "localhost";
    ExpectFailure<ESockError>([&] { Sock->Connect(); }, "Host Lookup Canceled");
    // Gives the abandoned lookup time to complete, so a stale result would show up in the connect
    // that follows.
    PumpForMs(100);

    Peer.Listen();
    Peer.AcceptAndRun([](PeerSocket& s) { s.ReadAll(); });
    Sock->Host = "127.0.0.1";
    Sock->Port = Peer.Port();
    Sock->Connect();
    EXPECT_TRUE(Sock->Connected);
    CloseAndJoin();
}

// Disconnect fires its event even when nothing was connected, and still leaves a socket ready for
// use.
TEST_F(PeerComponentTest, DisconnectWithoutConnectionOpensAFreshSocket) {
    int disconnects = 0;
    Sock->OnDisconnect = [&](TObject*) { ++disconnects; };
    Sock->Disconnect();
    EXPECT_EQ(disconnects, 1);
    EXPECT_NE(Sock->SocketHandle, NoSocket);
    EXPECT_FALSE(Sock->Connected);
}

} // namespace
