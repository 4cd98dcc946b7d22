/*
 * Plays the far end of a TCP connection for the socket tests, over blocking loopback sockets.
 * Listening happens on the caller's thread, so the port is known before a script starts;
 * AcceptAndRun or ConnectAndRun then moves the script to a thread of its own, which makes the
 * connection and passes it in. An exception there ends the script and leaves its text in FError,
 * which Join hands back once the thread has finished. The remaining helpers supply ports that
 * refuse or ignore a connect, a bounded wait on a flag, and repeatable data.
 */
#include "TestPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int PeerBoundSeconds = 5;

// The receive bound also limits accept and the send bound limits connect, so it is set on the
// listener and before connecting. It applies to each call, not to the whole script.
void SetBound(int fd) {
    timeval bound{PeerBoundSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

} // namespace

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

namespace {

int NewSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    return fd;
}

PeerSocket ListenOn(int backlog, std::uint16_t& port) {
    PeerSocket listener(NewSocket());
    sockaddr_in address = Loopback(0);
    if (::bind(listener.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Fd(), backlog) != 0)
        throw std::runtime_error("listen failed");
    // Binding to port 0 lets the system choose; only getsockname tells which port it took.
    socklen_t length = sizeof address;
    ::getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

} // namespace

PeerSocket& PeerSocket::operator=(PeerSocket&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far must be closed before it is overwritten, or it would leak.
        Close();
        FFd = other.FFd;
        other.FFd = -1;
    }
    return *this;
}

void PeerSocket::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end the
        // test process.
        const ssize_t sent = ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            throw std::runtime_error("peer send failed");
        // A send may take only part: if 4 of 10 bytes went out, the next round sends the other 6.
        bytes.remove_prefix(std::size_t(sent));
    }
}

std::string PeerSocket::ReadAll() {
    std::string all;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::recv(FFd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A close, an expired bound and an error all end the read alike, with whatever arrived so
        // far.
        if (got <= 0)
            return all;
        all.append(chunk, std::size_t(got));
    }
}

std::int64_t PeerSocket::DiscardAll() {
    static char chunk[1 << 18]; // one peer thread at a time uses it
    std::int64_t total = 0;
    for (;;) {
        const ssize_t got = ::recv(FFd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return total;
        total += got;
    }
}

std::string PeerSocket::ReadExactly(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        const ssize_t got = ::recv(FFd, bytes.data() + have, count - have, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += std::size_t(got);
    }
    // A result shorter than count is the only sign that the stream ended early.
    bytes.resize(have);
    return bytes;
}

void PeerSocket::Close() {
    if (FFd >= 0)
        ::close(FFd);
    // Makes a repeated Close harmless, such as the destructor's after a script closed the socket.
    FFd = -1;
}

void PeerSocket::Reset() {
    if (FFd < 0)
        return;
    // Lingering for zero seconds makes close drop unsent data and send a reset.
    linger reset{1, 0};
    ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close();
}

void TestPeer::Listen(int backlog) {
    FListener = ListenOn(backlog, FPort);
}

void TestPeer::AcceptAndRun(std::function<void(PeerSocket&)> script) {
    FThread = std::thread([this, script = std::move(script)] {
        try {
            SetBound(FListener.Fd());
            PeerSocket connection(::accept(FListener.Fd(), nullptr, nullptr));
            if (connection.Fd() < 0)
                throw std::runtime_error("peer accept failed");
            SetBound(connection.Fd());
            script(connection);
        } catch (const std::exception& e) {
            FError = e.what();
        }
    });
}

void TestPeer::ConnectAndRun(std::uint16_t port, std::function<void(PeerSocket&)> script) {
    FThread = std::thread([port, script = std::move(script), this] {
        try {
            PeerSocket connection(NewSocket());
            SetBound(connection.Fd());
            sockaddr_in address = Loopback(port);
            if (::connect(connection.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
                0)
                throw std::runtime_error("peer connect failed");
            script(connection);
        } catch (const std::exception& e) {
            FError = e.what();
        }
    });
}

std::string TestPeer::Join() {
    // After one join the thread is no longer joinable, so the destructor may call this again.
    if (FThread.joinable())
        FThread.join();
    return FError;
}

std::uint16_t RefusingPort() {
    std::uint16_t port = 0;
    // Bound and closed at once: the port was free a moment ago and nothing listens on it.
    ListenOn(1, port);
    return port;
}

FullBacklog::FullBacklog() {
    FListener = ListenOn(0, FPort);
    // A backlog of 0 queues one connection; later handshakes are dropped while the queue is
    // full. Fill it with a few connects that are never accepted.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, because a blocking connect would hang here once the queue is full.
        PeerSocket filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in address = Loopback(FPort);
        ::connect(filler.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        FFillers.push_back(std::move(filler));
    }
    ::usleep(50 * 1000); // let the handshakes reach the queue
}

bool AwaitFlag(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The start value is fixed, so equal sizes give equal bytes and a test can rebuild what it
    // expects. It must not be zero: the shifts and xors would then yield zero forever.
    std::uint32_t state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = char(state);
    }
    return bytes;
}
