#include "EventLoop.h"
#include "FileStream.h"
#include "SocketErrors.h"
#include "Sockets.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

ReceivePipe::ReceivePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        FRead = fds[0];
        FWrite = fds[1];
    }
}

ReceivePipe::~ReceivePipe() {
    if (FRead >= 0)
        ::close(FRead);
    if (FWrite >= 0)
        ::close(FWrite);
}

int ReceivePipe::ReceiveToFile(SocketId socket, TFileStream& file, char* fallback, int length) {
    if (FWrite >= 0) {
        const int fd = int(socket);
        ssize_t n = ::splice(fd, nullptr, FWrite, nullptr, std::size_t(length),
                             SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n >= 0 || errno != EINVAL) {
            // Reading re-enables the read notification, as Recv does.
            if (auto* r = detail::EventLoop::Instance().FindSocket(fd))
                r->readArmed = true;
            if (n < 0) {
                detail::SetLastSocketError(detail::TranslateErrno(errno));
                return SocketError;
            }
            file.WriteFromPipe(FRead, n);
            return int(n);
        }
        // This file or socket cannot take part in a splice: copy from now on.
        ::close(FRead);
        ::close(FWrite);
        FRead = FWrite = -1;
    }
    int n = Recv(socket, fallback, length, 0);
    if (n > 0)
        file.WriteBuffer(fallback, n);
    return n;
}

} // namespace plat
