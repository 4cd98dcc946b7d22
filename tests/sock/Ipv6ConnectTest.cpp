// IPv6 and names with several addresses: literal IPv6 hosts, the fallback from one address to
// the next, and a listening endpoint on ::1.
#include "ComponentFixture.h"
#include "Ipv6Loopback.h"

#include <algorithm>

namespace {

// Calls value() without a check, so the text must be a literal address that parses. Names belong
// in ResolveLocalhostTo.
plat::SocketAddress Address(const char* text) {
    return plat::ParseAddress(text).value();
}

class Ipv6ConnectTest : public PeerComponentTest {
protected:
    void SetUp() override { SKIP_WITHOUT_IPV6_LOOPBACK(); }

    // The next lookup of "localhost" gives `addresses`, as if the resolver had answered so.
    void ResolveLocalhostTo(std::vector<plat::SocketAddress> addresses) {
        // A name is needed here because a literal host skips the lookup, and OnHostResolved would
        // then not run. The handler overwrites whatever the real lookup found, and it holds its
        // own copy of the list because it runs after this function has returned.
        Sock->Host = "localhost";
        Sock->OnHostResolved = [this, addresses](TComponent*) { Sock->HostAddresses = addresses; };
    }

    // For tests that make their own TestPeer in a loop instead of using the fixture's Peer. Linger
    // has to be set before Disconnect, since it governs how the close ends the connection the peer
    // is still reading.
    void CloseAndJoinPeer(TestPeer& peer) {
        plat::SetLinger(plat::SocketId(Sock->SocketHandle), 0, 0);
        Sock->Disconnect();
        EXPECT_EQ(peer.Join(), "");
    }

    int Count(const std::string& status) const {
        return int(std::count(Statuses.begin(), Statuses.end(), status));
    }
};

TEST_F(Ipv6ConnectTest, LiteralWithOrWithoutBracketsConnectsWithoutLookup) {
    // The counters outlive the loop: the handlers stay set for the IPv4 connect below.
    int resolved = 0, connects = 0;
    // Three spellings of one address. The brackets must not reach the address parser as part of
    // the host, and the long form must come back as "::1" from RemoteAddress.
    for (const char* host : {"::1", "[::1]", "0:0:0:0:0:0:0:1"}) {
        SCOPED_TRACE(host);
        resolved = 0;
        connects = 0;
        Sock->OnHostResolved = [&](TComponent*) { ++resolved; };
        Sock->OnConnect = [&](TObject*) { ++connects; };
        Sock->TimeOut = 5000;
        TestPeer peer;
        peer.ListenIpv6();
        peer.AcceptAndRun([](PeerSocket& s) {
            s.Send("hi\r\n");
            s.ReadAll();
        });
        Sock->Host = host;
        Sock->Port = peer.Port();
        Sock->Connect();
        EXPECT_EQ(connects, 1);
        // Zero shows that a literal goes straight to the connect without passing through the
        // resolver's event.
        EXPECT_EQ(resolved, 0);
        EXPECT_EQ(Sock->RemoteAddress.Text(), "::1");
        EXPECT_EQ(Sock->GetLocalAddressText(), "::1");
        EXPECT_EQ(Sock->ReadLn(), "hi\r\n");
        CloseAndJoinPeer(peer);
    }
    // The fresh socket after the close connects to IPv4 again.
    ConnectToPeer([](PeerSocket& s) { s.ReadAll(); });
    // The IPv4 text separates its numbers with commas, while the IPv6 text above keeps its colons.
    EXPECT_EQ(Sock->GetLocalAddressText(), "127,0,0,1");
    CloseAndJoin();
}

TEST_F(Ipv6ConnectTest, NameFallsBackToTheNextAddressInEitherFamily) {
    struct Case {
        bool serverOnIpv6;
        std::vector<const char*> order;
    };
    // The first address refuses (nothing listens there on the port), the second answers.
    int connects = 0, failed = 0, errors = 0; // outlive the loop, as the handlers do
    for (const Case& c : {Case{false, {"::1", "127.0.0.1"}}, Case{true, {"127.0.0.1", "::1"}}}) {
        SCOPED_TRACE(c.order[0]);
        // Count adds up the whole list, so a "Connecting" left from the previous round would make
        // the count 2.
        Statuses.clear();
        connects = failed = errors = 0;
        Sock->OnConnect = [&](TObject*) { ++connects; };
        Sock->OnConnectionFailed = [&](TObject*) { ++failed; };
        Sock->OnError = [&](TComponent*, std::uint16_t, const std::string&) { ++errors; };
        Sock->TimeOut = 5000;
        TestPeer peer;
        if (c.serverOnIpv6)
            peer.ListenIpv6();
        else
            peer.Listen();
        peer.AcceptAndRun([](PeerSocket& s) {
            s.Send("here\r\n");
            s.ReadAll();
        });
        ResolveLocalhostTo({Address(c.order[0]), Address(c.order[1])});
        Sock->Port = peer.Port();
        Sock->Connect();
        EXPECT_EQ(connects, 1);
        // The fallback is silent: the refused first address must cause no failure event, no error
        // event and no second "Connecting" status.
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(Count("Connecting"), 1);
        EXPECT_EQ(Sock->RemoteAddress.Text(), c.order[1]);
        EXPECT_EQ(Sock->ReadLn(), "here\r\n");
        CloseAndJoinPeer(peer);
    }
}

TEST_F(Ipv6ConnectTest, EveryAddressRefusingFailsOnce) {
    int failed = 0, errors = 0;
    Sock->OnConnectionFailed = [&](TObject*) { ++failed; };
    Sock->OnError = [&](TComponent*, std::uint16_t, const std::string&) { ++errors; };
    Sock->TimeOut = 5000;
    ResolveLocalhostTo({Address("::1"), Address("127.0.0.1")});
    Sock->Port = RefusingPort();
    ExpectFailure<ESockError>([&] { Sock->Connect(); }, "Connection Failed");
    // Two addresses refuse, but the caller sees one failed Connect: one OnConnectionFailed and one
    // ESockError. The single refusals do not show up in OnError.
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(Sock->Connected);
    EXPECT_FALSE(Sock->Timer->Enabled());
}

TEST_F(Ipv6ConnectTest, EachAddressHasTheWholeTimeOut) {
    // 127.0.0.1 never answers; ::1 on the same port does, once the first attempt timed out.
    FullBacklog unanswered;
    // The component has one Port for the whole address list, so the peer must take the same number
    // on ::1 that the full backlog holds on 127.0.0.1.
    Peer.ListenIpv6(unanswered.Port());
    Peer.AcceptAndRun([](PeerSocket& s) { s.ReadAll(); });
    int failed = 0;
    Sock->OnConnectionFailed = [&](TObject*) { ++failed; };
    Sock->TimeOut = 300;
    ResolveLocalhostTo({Address("127.0.0.1"), Address("::1")});
    Sock->Port = unanswered.Port();
    Sock->Connect();
    EXPECT_TRUE(Sock->Connected);
    // The first attempt did time out, so both flags must be clear again by the time the second
    // address has connected.
    EXPECT_FALSE(Sock->TimedOut);
    EXPECT_FALSE(Sock->Canceled);
    EXPECT_EQ(failed, 0);
    // One trigger belongs to the 300 ms spent on 127.0.0.1. The second attempt gets a fresh 300 ms
    // and finishes before they run out.
    EXPECT_EQ(Count("Timer Triggered"), 1);
    CloseAndJoin();
}

TEST_F(Ipv6ConnectTest, CancelEndsEveryAttempt) {
    FullBacklog unanswered;
    TestPeer never; // listens on ::1 at the same port; a connect there would be accepted
    never.ListenIpv6(unanswered.Port());
    Sock->TimeOut = 5000;
    ResolveLocalhostTo({Address("127.0.0.1"), Address("::1")});
    Sock->Port = unanswered.Port();
    // Has to be arranged before Connect, which does not return until the attempt ends. 50 ms lies
    // far inside the 5000 ms time-out, so the cancel is what ends the wait.
    CancelAfter(50);
    ExpectFailure<ESockError>([&] { Sock->Connect(); }, "Connection Canceled");
    EXPECT_EQ(Sock->RemoteAddress.Text(), "127.0.0.1") << "the second address was never tried";
}

TEST_F(Ipv6ConnectTest, ListensOnIpv6AndAcceptsFromThePeer) {
    // Port 0 lets the system choose a free port, which is read back below for the peer to connect
    // to.
    Sock->Port = 0;
    Sock->Listen(true, plat::AfInet6);
    EXPECT_EQ(Sock->GetLocalAddressText(), "::");
    const std::uint16_t port = Sock->GetLocalAddress().HostPort();
    ASSERT_NE(port, 0);
    Peer.ConnectAndRun(
        port,
        [](PeerSocket& s) {
            s.Send("six\r\n");
            s.ReadAll();
        },
        true);
    // Accept returns a new handle and leaves SocketHandle on the listening socket. The test closes
    // the listener and puts the accepted handle in its place, so that ReadLn and CloseAndJoin work
    // on the connection.
    const std::uint16_t accepted = Sock->Accept();
    EXPECT_EQ(Sock->RemoteAddress.Text(), "::1");
    plat::CloseSocket(plat::SocketId(Sock->SocketHandle));
    Sock->SocketHandle = accepted;
    Sock->Connected = true;
    EXPECT_EQ(Sock->ReadLn(), "six\r\n");
    CloseAndJoin();
}

} // namespace
