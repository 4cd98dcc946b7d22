/*
 * Takes received bytes from a socket to a file through a kernel pipe, bypassing the caller's
 * buffer. Each call splices socket to pipe, passes the outcome to FinishReceive, then empties the
 * pipe into the file. If either side refuses, DrainAndClose writes out what still waits and gives
 * the pipe up, and later calls copy through the buffer. The pipe is empty whenever a call returns
 * normally, which keeps the bytes in order.
 */
#include "EventLoop.h"
#include "FileStream.h"
#include "SocketErrors.h"
#include "Sockets.h"
#include "SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

bool SpliceRefused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

ReceivePipe::ReceivePipe() {
    int fds[2];
    // Without a pipe both ends stay -1 and every receive copies.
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
    const int fd = int(socket);
    if (FWrite >= 0) {
        ssize_t n = ::splice(fd, nullptr, FWrite, nullptr, std::size_t(length),
                             SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        // Saved at once, since later calls may change errno.
        const int error = n < 0 ? errno : 0;
        if (n >= 0 || !SpliceRefused(error)) {
            const int result =
                detail::EventLoop::Instance().FinishReceive(fd, long(n), error, true);
            if (n > 0) {
                const std::int64_t moved = file.WriteFromPipe(FRead, n);
                // If 8000 bytes entered the pipe and 3000 moved, the other 5000 are copied out.
                if (moved < n)
                    DrainAndClose(file, fallback, length, n - moved);
            }
            return result;
        }
        // This socket cannot take part in a splice: copy from now on.
        DrainAndClose(file, fallback, length, 0);
    }
    int n = Recv(socket, fallback, length, 0);
    if (n > 0)
        file.WriteBuffer(fallback, n);
    return n;
}

void ReceivePipe::DrainAndClose(TFileStream& file, char* fallback, int length,
                                std::int64_t waiting) {
    while (waiting > 0) {
        const ssize_t n =
            ::read(FRead, fallback, std::size_t(std::min<std::int64_t>(waiting, length)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // bytes taken off the socket could not be kept
            throw file.WriteFailure(n < 0 ? errno : EIO);
        file.WriteBuffer(fallback, n);
        waiting -= n;
    }
    ::close(FRead);
    ::close(FWrite);
    // The -1 sends later calls to the copying path and keeps the destructor from closing the
    // descriptors again.
    FRead = FWrite = -1;
}

} // namespace plat
