// A scripted TCP peer for the socket component's tests: a listener or a client on 127.0.0.1
// (or ::1),
// run on a thread of its own with plain POSIX sockets, so that the component under test runs
// its wait loops on the test's thread. Every blocking call of the peer has a bound (5 s), so a
// script never outlives a broken test.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// 127.0.0.1 and the port, ready for bind or connect.
sockaddr_in Loopback(std::uint16_t port);

// One connected socket of the peer; closes on destruction.
class PeerSocket {
public:
    explicit PeerSocket(int fd = -1) : FFd(fd) {}
    ~PeerSocket() { Close(); }
    PeerSocket(PeerSocket&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    PeerSocket& operator=(PeerSocket&& other) noexcept;

    int Fd() const { return FFd; }
    void Send(std::string_view bytes);
    // Up to the peer's close (or the 5 s bound).
    std::string ReadAll();
    std::int64_t DiscardAll();
    std::string ReadExactly(std::size_t count);
    void Close();
    // Close with a reset instead of a graceful shutdown.
    void Reset();

private:
    int FFd = -1;
};

class TestPeer {
public:
    TestPeer() = default;
    ~TestPeer() { Join(); }
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // Listens on 127.0.0.1 at a free port.
    void Listen(int backlog = 1);
    // Listens on ::1 at `port`, or at a free port when it is 0.
    void ListenIpv6(std::uint16_t port = 0);
    std::uint16_t Port() const { return FPort; }
    // On the peer's thread: accepts one connection and runs the script on it.
    void AcceptAndRun(std::function<void(PeerSocket&)> script);
    // On the peer's thread: connects to 127.0.0.1:port (or [::1]:port) and runs the script.
    void ConnectAndRun(std::uint16_t port, std::function<void(PeerSocket&)> script,
                       bool ipv6 = false);
    // Waits for the script to end; what it failed with, empty when it did not.
    std::string Join();

private:
    PeerSocket FListener;
    std::uint16_t FPort = 0;
    std::thread FThread;
    std::string FError;
};

// A port on 127.0.0.1 where nothing listens: a connect there is refused.
std::uint16_t RefusingPort();

// A listener whose accept queue is full and never served: a further connect to it stays
// unanswered, so it neither completes nor fails.
class FullBacklog {
public:
    // On 127.0.0.1 at `port`, or at a free port when it is 0.
    explicit FullBacklog(std::uint16_t port = 0);
    std::uint16_t Port() const { return FPort; }

private:
    PeerSocket FListener;
    std::vector<PeerSocket> FFillers;
    std::uint16_t FPort = 0;
};

// Waits (up to 5 s) until `flag` is set; for a peer that must act while the test is inside a
// wait loop.
bool AwaitFlag(const std::atomic<bool>& flag);

// `size` bytes of a pattern that is unlikely to line up with chunk boundaries.
std::string PatternBytes(std::size_t size);
