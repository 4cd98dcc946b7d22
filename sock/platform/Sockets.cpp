#include "Sockets.h"

#include "EventLoop.h"
#include "SocketErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

using detail::EventLoop;
using detail::SocketState;

namespace {
int LastError = 0;
int Users = 0;

int Fail(int error) {
    LastError = detail::TranslateErrno(error);
    return SocketError;
}

int Fd(SocketId socket) {
    return socket > SocketId(0x7FFFFFFF) ? -1 : int(socket);
}

sockaddr_in ToSystem(const SockAddrIn& a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = a.port;
    s.sin_addr.s_addr = a.address;
    return s;
}

void FromSystem(const sockaddr_in& s, SockAddrIn& a) {
    a = SockAddrIn{};
    a.family = std::uint16_t(s.sin_family);
    a.port = s.sin_port;
    a.address = s.sin_addr.s_addr;
}
} // namespace

void detail::SetLastSocketError(int code) {
    LastError = code;
}

int StartupSockets(std::uint16_t versionRequested, WsaData& data) {
    data = WsaData{};
    data.version = versionRequested < 0x0101 ? versionRequested : 0x0101;
    data.highVersion = 0x0101;
    std::strncpy(data.description, "Spedora sockets on Linux: IPv4 TCP, non-blocking, epoll",
                 sizeof data.description - 1);
    std::strncpy(data.systemStatus, "Running", sizeof data.systemStatus - 1);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    data.maxSockets = std::uint16_t(files.rlim_cur > 0xFFFF ? 0xFFFF : files.rlim_cur);
    data.maxUdpDatagram = 65507;
    ++Users;
    return 0;
}

int CleanupSockets() {
    if (Users == 0) {
        LastError = 10093; // no successful start-up
        return SocketError;
    }
    --Users;
    return 0;
}

int LastSocketError() {
    return LastError;
}

SocketId OpenSocket(int family, int type, int protocol) {
    if (family != AfInet || type != SockStream) {
        Fail(EAFNOSUPPORT);
        return InvalidSocket;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol == 0 ? 0 : IPPROTO_TCP);
    if (fd < 0) {
        Fail(errno);
        return InvalidSocket;
    }
    EventLoop::Instance().Socket(fd) = detail::SocketRecord{};
    return SocketId(fd);
}

int CloseSocket(SocketId socket) {
    int fd = Fd(socket);
    if (fd < 0)
        return Fail(EBADF);
    EventLoop::Instance().ForgetSocket(fd);
    if (::close(fd) != 0)
        return Fail(errno);
    return 0;
}

int SetLinger(SocketId socket, std::uint16_t onOff, std::uint16_t seconds) {
    linger l{onOff, seconds};
    if (::setsockopt(Fd(socket), SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
        return Fail(errno);
    return 0;
}

int AsyncSelect(SocketId socket, WindowHandle window, unsigned message, long mask) {
    int fd = Fd(socket);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return Fail(errno);
    auto& loop = EventLoop::Instance();
    auto& record = loop.Socket(fd);
    record.window = window;
    record.message = message;
    record.mask = mask;
    record.readArmed = true;
    record.acceptArmed = true;
    // Notifications of the old request that are still queued no longer apply.
    loop.DropSocketMessages(fd);
    if (!loop.WatchSocket(fd, record)) {
        const int error = errno;
        record.mask = 0; // no notification will come for it
        return Fail(error);
    }
    return 0;
}

int Connect(SocketId socket, const SockAddrIn& address) {
    int fd = Fd(socket);
    sockaddr_in s = ToSystem(address);
    auto& loop = EventLoop::Instance();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) == 0) {
        // Connected at once; the connect event still follows, as it always does.
        if (auto* r = loop.FindSocket(fd)) {
            r->state = SocketState::Connected;
            if (r->mask & FdConnect) {
                detail::QueuedMessage m;
                m.window = r->window;
                m.message = r->message;
                m.wParam = WParam(fd);
                m.lParam = FdConnect;
                m.socket = fd;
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

int Bind(SocketId socket, const SockAddrIn& address) {
    int fd = Fd(socket);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in s = ToSystem(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0)
        return Fail(errno);
    return 0;
}

int Listen(SocketId socket, int backlog) {
    int fd = Fd(socket);
    if (::listen(fd, backlog) != 0)
        return Fail(errno);
    if (auto* r = EventLoop::Instance().FindSocket(fd)) {
        r->state = SocketState::Listening;
        r->acceptArmed = true;
    }
    return 0;
}

SocketId Accept(SocketId socket, SockAddrIn* peer) {
    int fd = Fd(socket);
    sockaddr_in s{};
    socklen_t length = sizeof s;
    auto& loop = EventLoop::Instance();
    if (auto* r = loop.FindSocket(fd)) {
        r->acceptArmed = true;
        // A connection still waiting behind this one produced its edge already.
        if (r->inEpoll)
            loop.WatchSocket(fd, *r);
    }
    int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&s), &length, SOCK_CLOEXEC);
    if (accepted < 0) {
        Fail(errno);
        return InvalidSocket;
    }
    detail::SocketRecord record;
    record.state = SocketState::Connected;
    loop.Socket(accepted) = record;
    if (peer)
        FromSystem(s, *peer);
    return SocketId(accepted);
}

int Send(SocketId socket, const void* data, int length, int flags) {
    (void)flags;
    int fd = Fd(socket);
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
    return EventLoop::Instance().FinishReceive(fd, long(n), n < 0 ? errno : 0, !peek);
}

int GetSockName(SocketId socket, SockAddrIn& address) {
    sockaddr_in s{};
    socklen_t length = sizeof s;
    if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&s), &length) != 0)
        return Fail(errno);
    FromSystem(s, address);
    return 0;
}

int GetPeerName(SocketId socket, SockAddrIn& address) {
    sockaddr_in s{};
    socklen_t length = sizeof s;
    if (::getpeername(Fd(socket), reinterpret_cast<sockaddr*>(&s), &length) != 0)
        return Fail(errno);
    FromSystem(s, address);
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

std::uint16_t HostToNetShort(std::uint16_t value) {
    return htons(value);
}
std::uint16_t NetToHostShort(std::uint16_t value) {
    return ntohs(value);
}

} // namespace plat
