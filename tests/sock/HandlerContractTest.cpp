// What a handler may do inside any operation of the component: destroy the component, or clear
// the event it was called through. Run in the sanitizer build, a touch of freed memory fails.
#include "ComponentFixture.h"

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The table's cases set their scenes through these, so they are open to them.
class HandlerContract : public PeerComponentTest, public ScratchFolder {
public:
    using PeerComponentTest::CloseAndJoin;
    using PeerComponentTest::ConnectToPeer;
    using PeerComponentTest::Peer;
    using PeerComponentTest::Sock;
    using PeerComponentTest::Waiting;

    // The base folder already exists when this body runs. out.bin is 524288 bytes, enough for
    // several packets, so a handler that acts on the first one interrupts a send with data left.
    // in.bin must exist because AppendFile does not create its target.
    HandlerContract() {
        WriteFile(PathOf("out.bin"), PatternBytes(8 * 65536));
        WriteFile(PathOf("in.bin"), "head");
    }

    // A peer that sends `bytes` once the component waits, then stays until released.
    void ConnectToSender(std::string bytes) {
        // `bytes` is captured by value because the script is still running after this method has
        // returned.
        ConnectToPeer([this, bytes](PeerSocket& s) {
            AwaitFlag(Waiting);
            s.Send(bytes);
            // Keeps the connection open after the data, so that the operation under test is ended
            // by the handler and not by the peer's close.
            AwaitFlag(Release);
        });
    }
    // For waits that need a connection but no data: nothing arrives and nothing is read until
    // Release is set.
    void ConnectToSilentPeer() {
        ConnectToPeer([this](PeerSocket&) { AwaitFlag(Release); });
    }
    // A platform timer whose handler destroys the component inside the wait that runs then.
    void DestroyAfter(unsigned milliseconds) {
        Canceller.SetInterval(milliseconds);
        // The timer belongs to the fixture, not to the component, so its handler survives the
        // destruction it causes. It switches itself off first and so acts once.
        Canceller.SetOnTimer([this](TObject*) {
            Canceller.SetEnabled(false);
            Sock.reset();
        });
        Canceller.SetEnabled(true);
    }
    // The peer never reads, so the socket buffers fill up and SendBuffer has to wait; the timer
    // strikes inside that wait. The loop is expected to end by exception. Its bound and the test
    // of Sock keep a failing run from looping on or calling through a null pointer.
    void SendUntilItEnds() {
        // 65535 is the largest length that fits the 16-bit parameter; 65536 would be converted to
        // 0.
        const std::string block = PatternBytes(65535);
        for (int i = 0; i < 100000 && Sock; ++i)
            Sock->SendBuffer(block.data(), std::uint16_t(block.size()));
    }

    // Shared with the peer's script. It is destroyed before the base class's Peer, so a test must
    // set it and join the peer in its own body, while the flag still exists.
    std::atomic<bool> Release{false};
};

// `name` also becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores.
struct DestroyCase {
    const char* name;
    // Sets the scene, arms the destroying handler and runs the operation that waits.
    std::function<void(HandlerContract&)> run;
};
void PrintTo(const DestroyCase& c, std::ostream* os) {
    *os << c.name;
}

class DestroyedInside : public HandlerContract,
                        public ::testing::WithParamInterface<DestroyCase> {};

// Runs one row and expects EDestroyedError to come out of the operation. ADD_FAILURE only records
// a failure and does not throw, so the cleanup below runs in that case too.
TEST_P(DestroyedInside, TheOperationRaisesWithoutTouchingTheComponent) {
    try {
        GetParam().run(*this);
        ADD_FAILURE() << "the operation went on as if nothing had happened";
    } catch (const EDestroyedError& e) {
        EXPECT_EQ(e.Message, "Socket destroyed");
    }
    // Proves that the destroying handler really ran, not just that some error was raised.
    EXPECT_EQ(Sock, nullptr);
    // Must precede the join: a silent peer's script ends only when this flag is set.
    Release = true;
    // Also reached by rows that never start the peer, such as AcceptFromATimer. The returned text
    // is not checked, unlike in CloseAndJoin.
    Peer.Join();
}

// The generic parameter pack lets one handler fit events with different signatures. The handler is
// stored in the component it destroys, so it does nothing more after the reset.
auto Destroy(HandlerContract& t) {
    return [&t](auto&&...) { t.Sock.reset(); };
}

// Each row destroys the component at a different point of an operation: in an event, in a status
// report, or from a timer while the operation waits. Handlers for the connect phase are armed
// before connecting, the others afterwards, so that they cannot strike too early.
INSTANTIATE_TEST_SUITE_P(
    Waits, DestroyedInside,
    ::testing::Values(DestroyCase{"LookupOnHostResolved",
                                  [](HandlerContract& t) {
                                      t.Sock->Host = "localhost";
                                      // If the destruction went unnoticed, the connect would go on
                                      // and end with a different error than the expected one.
                                      t.Sock->Port = RefusingPort();
                                      t.Sock->OnHostResolved = Destroy(t);
                                      t.Sock->Connect();
                                  }},
                      DestroyCase{"ConnectOnConnect",
                                  [](HandlerContract& t) {
                                      // Armed first because Connect runs inside the next call; the
                                      // exception leaves that call before its check of Connected.
                                      t.Sock->OnConnect = Destroy(t);
                                      t.ConnectToSilentPeer();
                                  }},
                      DestroyCase{"SendBufferFromATimer",
                                  [](HandlerContract& t) {
                                      t.ConnectToSilentPeer();
                                      t.DestroyAfter(100);
                                      t.SendUntilItEnds();
                                  }},
                      DestroyCase{"ReadFromATimer",
                                  [](HandlerContract& t) {
                                      t.ConnectToSilentPeer();
                                      t.DestroyAfter(50);
                                      t.Sock->Read(10);
                                  }},
                      DestroyCase{"ReadLnFromATimer",
                                  [](HandlerContract& t) {
                                      t.ConnectToSilentPeer();
                                      t.DestroyAfter(50);
                                      t.Sock->ReadLn();
                                  }},
                      DestroyCase{"TimeOutOnStatus",
                                  [](HandlerContract& t) {
                                      t.ConnectToSilentPeer();
                                      // Set after the connect, so the short limit applies to the
                                      // read only.
                                      t.Sock->TimeOut = 50;
                                      // Replaces the fixture's handler, which would have set
                                      // Waiting; the silent peer does not depend on that flag.
                                      t.Sock->OnStatus = [&t](TComponent*,
                                                              const std::string& status) {
                                          if (status == "Timer Triggered")
                                              t.Sock.reset();
                                      };
                                      t.Sock->ReadLn();
                                  }},
                      DestroyCase{"SendFileOnPacketSent",
                                  [](HandlerContract& t) {
                                      // The peer has to keep reading here, or the send might stall
                                      // before its first packet event.
                                      t.ConnectToPeer([](PeerSocket& s) { s.DiscardAll(); });
                                      t.Sock->OnPacketSent = Destroy(t);
                                      t.Sock->SendFile(t.PathOf("out.bin"));
                                  }},
                      DestroyCase{"CaptureFileOnPacketRecvd",
                                  [](HandlerContract& t) {
                                      // The peer stays connected after these four bytes, so the
                                      // packet event is what ends the capture.
                                      t.ConnectToSender("data");
                                      t.Sock->OnPacketRecvd = Destroy(t);
                                      t.Sock->CaptureFile(t.PathOf("in.bin"));
                                  }},
                      DestroyCase{"AppendFileOnPacketRecvd",
                                  [](HandlerContract& t) {
                                      t.ConnectToSender("data");
                                      t.Sock->OnPacketRecvd = Destroy(t);
                                      t.Sock->AppendFile(t.PathOf("in.bin"));
                                  }},
                      DestroyCase{"CaptureFileOnDisconnect",
                                  [](HandlerContract& t) {
                                      t.ConnectToPeer([&t](PeerSocket& s) {
                                          // Closing earlier could let one pump handle both connect
                                          // and close, and the capture would then start on a dead
                                          // connection.
                                          AwaitFlag(t.Waiting);
                                          std::this_thread::sleep_for(
                                              50ms); // the receive waits by then
                                          s.Close();
                                      });
                                      t.Sock->OnDisconnect = Destroy(t);
                                      t.Sock->CaptureFile(t.PathOf("in.bin"));
                                  }},
                      DestroyCase{"AcceptFromATimer",
                                  [](HandlerContract& t) {
                                      // Nobody connects to the chosen port, so the timer alone
                                      // ends the Accept.
                                      t.Sock->Port = 0;
                                      t.Sock->Listen(true);
                                      t.DestroyAfter(50);
                                      t.Sock->Accept();
                                  }},
                      DestroyCase{"CheckConnectionOnConnectionRequired",
                                  [](HandlerContract& t) {
                                      // Needs no peer: checking a component that is not connected
                                      // fires this event.
                                      t.Sock->OnConnectionRequired = Destroy(t);
                                      t.Sock->CheckConnection();
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// A handler that empties the event it was called through and then reads its own captures.
template <typename Event> void ArmSelfClearing(Event& slot, std::size_t& seen) {
    const std::string probe(64, 'p'); // on the heap: freed with the handler
    // `probe` is captured by copy and so lives inside the handler, while `slot` and `seen` refer
    // to objects that outlive it.
    slot = [&slot, probe, &seen](auto&&...) {
        // Emptying the slot frees the handler stored there. The next line reads `probe`, so the
        // component must run the handler from something other than the slot, or the sanitizer
        // reports the access.
        slot = nullptr;
        seen += probe.size();
    };
}

// `run` receives the counter that its handler adds to; the test checks it afterwards.
struct ClearCase {
    const char* name;
    std::function<void(HandlerContract&, std::size_t&)> run;
};
void PrintTo(const ClearCase& c, std::ostream* os) {
    *os << c.name;
}

class ClearedInside : public HandlerContract, public ::testing::WithParamInterface<ClearCase> {};

// The sum shows how the handler ran: 0 if it was never called or did not get past the clearing, 64
// for one full run, 128 if it was called twice.
TEST_P(ClearedInside, TheHandlerRunsToItsEndOnce) {
    std::size_t seen = 0;
    try {
        GetParam().run(*this, seen);
    } catch (const Exception&) {
        // Some operations fail by design here; only the handler's run counts.
    }
    EXPECT_EQ(seen, 64u);
    Release = true;
    // Closes the component's socket before the join, so that a script still reading from it can
    // come to its end.
    Sock.reset();
    Peer.Join();
}

// Each row arms one event and runs an operation that fires it. Where the operation goes on
// afterwards, it also has to cope with an event that has become empty in the middle.
INSTANTIATE_TEST_SUITE_P(
    Events, ClearedInside,
    ::testing::Values(ClearCase{"OnConnectionRequired",
                                [](HandlerContract& t, std::size_t& seen) {
                                    ArmSelfClearing(t.Sock->OnConnectionRequired, seen);
                                    t.Sock->CheckConnection();
                                }},
                      ClearCase{"OnStatus",
                                [](HandlerContract& t, std::size_t& seen) {
                                    // Takes the place of the fixture's handler; Cancel reports a
                                    // status even with nothing in progress.
                                    ArmSelfClearing(t.Sock->OnStatus, seen);
                                    t.Sock->Cancel();
                                }},
                      ClearCase{"OnError",
                                [](HandlerContract& t, std::size_t& seen) {
                                    ArmSelfClearing(t.Sock->OnError, seen);
                                    // Writing without a connection is the error that fires this
                                    // event.
                                    t.Sock->Writeln("not connected");
                                }},
                      ClearCase{"OnInvalidHost",
                                [](HandlerContract& t, std::size_t& seen) {
                                    // The handler leaves `handled` as it was, so the host is not
                                    // corrected and the connect is expected to fail.
                                    ArmSelfClearing(t.Sock->OnInvalidHost, seen);
                                    t.Sock->Host = "0.0.0.0";
                                    t.Sock->Connect();
                                }},
                      ClearCase{"OnConnectionFailed",
                                [](HandlerContract& t, std::size_t& seen) {
                                    ArmSelfClearing(t.Sock->OnConnectionFailed, seen);
                                    t.Sock->Host = "127.0.0.1";
                                    t.Sock->Port = RefusingPort();
                                    t.Sock->Connect();
                                }},
                      ClearCase{"OnHostResolved",
                                [](HandlerContract& t, std::size_t& seen) {
                                    ArmSelfClearing(t.Sock->OnHostResolved, seen);
                                    t.Sock->Host = "localhost";
                                    // The lookup succeeds and fires the event; the refused connect
                                    // behind it raises, which the test tolerates.
                                    t.Sock->Port = RefusingPort();
                                    t.Sock->Connect();
                                }},
                      ClearCase{"OnPacketSent",
                                [](HandlerContract& t, std::size_t& seen) {
                                    t.ConnectToPeer([](PeerSocket& s) { s.DiscardAll(); });
                                    ArmSelfClearing(t.Sock->OnPacketSent, seen);
                                    // The file takes several packets, so all those after the first
                                    // are sent with the event already cleared.
                                    t.Sock->SendFile(t.PathOf("out.bin"));
                                    // The test body joins the peer once more after this.
                                    t.CloseAndJoin();
                                }},
                      ClearCase{"OnPacketRecvd",
                                [](HandlerContract& t, std::size_t& seen) {
                                    // Unlike ConnectToSender, this script ends right after
                                    // sending: the capture has to run to its normal end, and only
                                    // the peer's close brings that.
                                    t.ConnectToPeer([&t](PeerSocket& s) {
                                        AwaitFlag(t.Waiting);
                                        s.Send("data");
                                    });
                                    ArmSelfClearing(t.Sock->OnPacketRecvd, seen);
                                    t.Sock->CaptureFile(t.PathOf("in.bin"));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
