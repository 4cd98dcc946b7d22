/*
 * Gives Linux TCP sockets the calls, results and error numbers of Windows Sockets. A failing call
 * leaves its translated number in a per-thread variable and returns SocketError or InvalidSocket.
 * The event loop keeps a record beside each descriptor: AsyncSelect writes the window, message and
 * event mask into it, and Connect, Listen and Accept keep its state in step with the socket.
 * OpenSocket and Accept start that record, and CloseSocket drops it before the descriptor goes.
 */
#include "Sockets.h"

#include "EventLoop.h"
#include "SocketErrors.h"
#include "SystemAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstddef>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

using detail::EventLoop;
using detail::SocketState;

namespace {
thread_local int LastError = 0; // each thread's own, as the system's errno
// Start-ups not yet matched by a clean-up, counted over all threads.
std::atomic<int> Users = 0;

// Takes the errno, not a translated number, and returns SocketError so that callers can end with
// it. Those that return a SocketId call it for the number alone and give InvalidSocket themselves.
int Fail(int error) {
    LastError = detail::TranslateErrno(error);
    return SocketError;
}

// A handle too large for a descriptor becomes -1, which system calls refuse with EBADF; a bare
// cast could cut it down to some other socket's number.
int Fd(SocketId socket) {
    return socket > SocketId(0x7FFFFFFF) ? -1 : int(socket);
}

// A new system socket of our family, close-on-exec; -1 with errno set.
int NewSystemSocket(int family, int protocol) {
    // The family numbers differ from the system's: AfInet6 is 23 here, while AF_INET6 on Linux is
    // 10.
    const int domain = detail::SystemFamily(family);
    if (domain < 0) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    int fd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, protocol == 0 ? 0 : IPPROTO_TCP);
    if (fd >= 0 && domain == AF_INET6) {
        // "::" then means IPv6 only, as "0.0.0.0" means IPv4 only, so a peer's address is
        // always of the socket's own family.
        int one = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    return fd;
}
} // namespace

void detail::SetLastSocketError(int code) {
    LastError = code;
}

int StartupSockets(std::uint16_t versionRequested, WsaData& data) {
    data = WsaData{};
    // Compared as plain numbers: a request for 0x0202 is answered with 0x0101, one for 0x0001 with
    // itself.
    data.version = versionRequested < 0x0101 ? versionRequested : 0x0101;
    data.highVersion = 0x0101;
    std::strncpy(data.description,
                 "Spedora sockets on Linux: IPv4 and IPv6 TCP, non-blocking, epoll",
                 sizeof data.description - 1);
    std::strncpy(data.systemStatus, "Running", sizeof data.systemStatus - 1);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // The field holds 16 bits, so a descriptor limit of 1048576 is reported as 65535 instead of
    // wrapping to 0.
    data.maxSockets = std::uint16_t(files.rlim_cur > 0xFFFF ? 0xFFFF : files.rlim_cur);
    data.maxUdpDatagram = 65507;
    ++Users;
    return 0;
}

int CleanupSockets() {
    // Compare-and-swap keeps two threads that clean up at once from taking the count below zero: a
    // failed exchange reloads `users`, and the test for zero runs again.
    int users = Users.load();
    do {
        if (users == 0) {
            LastError = 10093; // no successful start-up
            return SocketError;
        }
    } while (!Users.compare_exchange_weak(users, users - 1));
    return 0;
}

// Reading does not clear the number, so it means something only straight after a call that
// reported failure.
int LastSocketError() {
    return LastError;
}

SocketId OpenSocket(int family, int type, int protocol) {
    if (type != SockStream) {
        Fail(ESOCKTNOSUPPORT);
        return InvalidSocket;
    }
    int fd = NewSystemSocket(family, protocol);
    if (fd < 0) {
        Fail(errno);
        return InvalidSocket;
    }
    // The system reuses descriptor numbers; a blank record keeps an earlier socket's window and
    // mask from applying to this one.
    EventLoop::Instance().Socket(fd) = detail::SocketRecord{};
    return SocketId(fd);
}

int CloseSocket(SocketId socket) {
    int fd = Fd(socket);
    if (fd < 0)
        return Fail(EBADF);
    // Forgotten while the number is still ours: once closed, the descriptor may be handed to
    // another thread's open at any moment.
    EventLoop::Instance().ForgetSocket(fd);
    if (::close(fd) != 0)
        return Fail(errno);
    return 0;
}

// With onOff set and 0 seconds, closing a connection discards unsent data and resets it.
int SetLinger(SocketId socket, std::uint16_t onOff, std::uint16_t seconds) {
    linger l{onOff, seconds};
    if (::setsockopt(Fd(socket), SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
        return Fail(errno);
    return 0;
}

// Turns off Nagle's algorithm, so a small write does not wait for earlier bytes to be
// acknowledged.
int SetNoDelay(SocketId socket) {
    const int on = 1;
    if (::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return Fail(errno);
    return 0;
}

// Ends the sending direction only: the peer reads the end of the data, and this side can still
// receive.
int ShutdownSend(SocketId socket) {
    if (::shutdown(Fd(socket), SHUT_WR) != 0)
        return Fail(errno);
    return 0;
}

int SetKeepAlive(SocketId socket, int idleSeconds) {
    const int fd = Fd(socket);
    const int on = idleSeconds > 0 ? 1 : 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        return Fail(errno);
    // Leaving here also protects the division below, since an idle time of 0 would make the
    // interval 0.
    if (on == 0)
        return 0;
    // Unanswered probes end the connection after about a minute more: a link that is gone is
    // told, not waited on.
    const int interval = std::min(idleSeconds, 10);
    // An idle time of 30 gives 6 probes 10 seconds apart, one of 5 gives 12 probes 5 seconds
    // apart: a minute either way.
    const int count = std::max(60 / interval, 3);
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0)
        return Fail(errno);
    return 0;
}

// Counts what the send queue still holds, both bytes not yet sent and bytes sent but not
// acknowledged. A failed query gives 0 as well, just like an empty queue.
std::int64_t UnacknowledgedBytes(SocketId socket) {
    int queued = 0;
    const int fd = Fd(socket);
    return fd >= 0 && ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : 0;
}

SendProgress SendProgressOf(SocketId socket) {
    SendProgress progress;
    const int fd = Fd(socket);
    if (fd < 0)
        return progress;
    progress.unacknowledged = UnacknowledgedBytes(socket);
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
        // Older kernels fill less of the record; what they leave out stays zero.
        if (length >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
            progress.acknowledged = info.tcpi_bytes_acked;
        if (length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
            progress.peerWindow = info.tcpi_snd_wnd;
    }
    return progress;
}

int AsyncSelect(SocketId socket, WindowHandle window, unsigned message, long mask) {
    int fd = Fd(socket);
    // A bad handle fails here, before any record is touched. The socket stays non-blocking
    // afterwards, even when the mask is 0.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return Fail(errno);
    auto& loop = EventLoop::Instance();
    auto& record = loop.Socket(fd);
    record.window = window;
    record.message = message;
    record.mask = mask;
    // A new request starts with both armed, whatever state the previous one left.
    record.readArmed = true;
    record.acceptArmed = true;
    // Notifications of the old request that are still queued no longer apply.
    loop.DropSocketMessages(fd);
    if (!loop.WatchSocket(fd, record)) {
        // Saved at once, since a later call may overwrite errno.
        const int error = errno;
        record.mask = 0; // no notification will come for it
        return Fail(error);
    }
    return 0;
}

// Puts a new, unconnected socket, possibly of another family, behind the same handle, so holders
// of the SocketId need not learn a new one. Linger and the notification request are carried over;
// no-delay and keep-alive are not and have to be set again.
int RenewSocket(SocketId socket, int family) {
    int fd = Fd(socket);
    if (fd < 0)
        return Fail(EBADF);
    int fresh = NewSystemSocket(family, 0);
    if (fresh < 0)
        return Fail(errno);
    linger l{};
    socklen_t length = sizeof l;
    if (::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &length) == 0 && l.l_onoff)
        ::setsockopt(fresh, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    auto& loop = EventLoop::Instance();
    // A copy, because ForgetSocket comes before the request is made again from these values.
    detail::SocketRecord old;
    if (auto* r = loop.FindSocket(fd))
        old = *r;
    loop.ForgetSocket(fd);
    // dup3 closes the old socket and puts the fresh one in its place in one step, so the
    // handle never names anything else in between.
    const bool moved = ::dup3(fresh, fd, O_CLOEXEC) >= 0;
    // Kept before the close below, which may change errno.
    const int error = errno;
    ::close(fresh);
    if (!moved)
        return Fail(error);
    auto& record = loop.Socket(fd);
    record = detail::SocketRecord{};
    // AsyncSelect also makes the fresh socket non-blocking; without an earlier request it stays
    // blocking.
    if (old.mask != 0)
        return AsyncSelect(socket, old.window, old.message, old.mask);
    return 0;
}

// Returns AfInet or AfInet6, not the system's number, or SocketError.
int SocketFamily(SocketId socket) {
    sockaddr_storage s{};
    socklen_t length = sizeof s;
    if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&s), &length) != 0)
        return Fail(errno);
    const SocketAddress a = detail::FromSystem(reinterpret_cast<sockaddr*>(&s));
    return a.family == AfUnspec ? Fail(EAFNOSUPPORT) : a.family;
}

// On a non-blocking socket the usual outcome is EINPROGRESS, which is returned as a failure too:
// the caller tells a connection under way from a refused one by LastSocketError.
int Connect(SocketId socket, const SocketAddress& address) {
    int fd = Fd(socket);
    sockaddr_storage s{};
    const socklen_t length = detail::ToSystem(address, s);
    if (length == 0)
        return Fail(EAFNOSUPPORT);
    auto& loop = EventLoop::Instance();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&s), length) == 0) {
        // Connected at once; the connect event still follows, as it always does.
        if (auto* r = loop.FindSocket(fd)) {
            r->state = SocketState::Connected;
            if (r->mask & FdConnect) {
                detail::QueuedMessage m;
                m.window = r->window;
                m.message = r->message;
                m.wParam = WParam(fd);
                // As in Windows Sockets, the low half carries the event and the high half the
                // error, so FdConnect alone means success.
                m.lParam = FdConnect;
                m.socket = fd;
                // Queued instead of delivered directly, so the window hears of it from the pump
                // and not from inside this call.
                loop.Post(std::move(m));
            }
        }
        return 0;
    }
    int error = errno;
    if (error == EINPROGRESS)
        if (auto* r = loop.FindSocket(fd))
            r->state = SocketState::Connecting;
    return Fail(error);
}

int Bind(SocketId socket, const SocketAddress& address) {
    int fd = Fd(socket);
    sockaddr_storage s{};
    const socklen_t length = detail::ToSystem(address, s);
    if (length == 0)
        return Fail(EAFNOSUPPORT);
    // Lets a listening port be bound again while old connections on it are still in TIME_WAIT.
    // Port 0 leaves the choice to the system, and GetSockName then tells it.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&s), length) != 0)
        return Fail(errno);
    return 0;
}

int Listen(SocketId socket, int backlog) {
    int fd = Fd(socket);
    if (::listen(fd, backlog) != 0)
        return Fail(errno);
    // The state is recorded only once the system has agreed to listen.
    if (auto* r = EventLoop::Instance().FindSocket(fd)) {
        r->state = SocketState::Listening;
        r->acceptArmed = true;
    }
    return 0;
}

SocketId Accept(SocketId socket, SocketAddress* peer) {
    int fd = Fd(socket);
    sockaddr_storage s{};
    socklen_t length = sizeof s;
    auto& loop = EventLoop::Instance();
    if (auto* r = loop.FindSocket(fd)) {
        // Done before the accept and even if that fails, so a connection arriving meanwhile is
        // still announced.
        r->acceptArmed = true;
        // A connection still waiting behind this one produced its edge already.
        if (r->inEpoll)
            loop.WatchSocket(fd, *r);
    }
    // Linux does not pass the listener's non-blocking mode on: the accepted socket blocks until
    // AsyncSelect is called for it.
    int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&s), &length, SOCK_CLOEXEC);
    if (accepted < 0) {
        Fail(errno);
        return InvalidSocket;
    }
    detail::SocketRecord record;
    record.state = SocketState::Connected;
    loop.Socket(accepted) = record;
    if (peer)
        *peer = detail::FromSystem(reinterpret_cast<sockaddr*>(&s));
    return SocketId(accepted);
}

// May take fewer bytes than asked; the caller sends the rest. A negative length counts as 0, since
// the conversion to size_t would make it huge.
int Send(SocketId socket, const void* data, int length, int flags) {
    (void)flags;
    int fd = Fd(socket);
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default.
    ssize_t n = ::send(fd, data, std::size_t(length < 0 ? 0 : length), MSG_NOSIGNAL);
    if (n < 0) {
        int error = errno;
        // Linux says EPIPE for a socket that never connected too; that one is "not connected".
        auto* r = EventLoop::Instance().FindSocket(fd);
        if (error == EPIPE && r && r->state == SocketState::Idle)
            error = ENOTCONN;
        return Fail(error);
    }
    return int(n);
}

int Recv(SocketId socket, void* data, int length, int flags) {
    int fd = Fd(socket);
    const bool peek = flags & MsgPeek;
    ssize_t n = ::recv(fd, data, std::size_t(length < 0 ? 0 : length), peek ? MSG_PEEK : 0);
    // ReceivePipe's splice ends in the same FinishReceive, so both ways of receiving report alike.
    // A peek passes false, as its bytes are still waiting in the socket.
    return EventLoop::Instance().FinishReceive(fd, long(n), n < 0 ? errno : 0, !peek);
}

int GetSockName(SocketId socket, SocketAddress& address) {
    sockaddr_storage s{};
    socklen_t length = sizeof s;
    if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&s), &length) != 0)
        return Fail(errno);
    address = detail::FromSystem(reinterpret_cast<sockaddr*>(&s));
    return 0;
}

// Fails while the socket has no peer, and then leaves `address` as it was.
int GetPeerName(SocketId socket, SocketAddress& address) {
    sockaddr_storage s{};
    socklen_t length = sizeof s;
    if (::getpeername(Fd(socket), reinterpret_cast<sockaddr*>(&s), &length) != 0)
        return Fail(errno);
    address = detail::FromSystem(reinterpret_cast<sockaddr*>(&s));
    return 0;
}

std::uint32_t InetAddr(const char* text) {
    return ::inet_addr(text);
}

std::string InetNtoa(std::uint32_t address) {
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// On a little-endian machine port 21 (0x0015) becomes 0x1500; on a big-endian one the value stays
// as it is.
std::uint16_t HostToNetShort(std::uint16_t value) {
    return htons(value);
}
std::uint16_t NetToHostShort(std::uint16_t value) {
    return ntohs(value);
}

} // namespace plat
