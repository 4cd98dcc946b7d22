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

namespace {
// A pipe's default 64 KiB made a round of system calls and page handling every 64 KiB; a
// megabyte lets each round move as much as the socket holds. Where the system allows less, the
// pipe keeps what it has.
constexpr int PipeBytes = 1 << 20;
} // namespace

ReceivePipe::ReceivePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        FRead = fds[0];
        FWrite = fds[1];
        const int size = ::fcntl(FWrite, F_SETPIPE_SZ, PipeBytes);
        FCapacity = size > 0 ? size : ::fcntl(FWrite, F_GETPIPE_SZ);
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
        // As much as the pipe holds: the fallback's length is only the copy's.
        ssize_t n = ::splice(fd, nullptr, FWrite, nullptr,
                             std::size_t(std::max(FCapacity, length)),
                             SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        const int error = n < 0 ? errno : 0;
        if (n >= 0 || !SpliceRefused(error)) {
            const int result =
                detail::EventLoop::Instance().FinishReceive(fd, long(n), error, true);
            if (n > 0) {
                const std::int64_t moved = file.WriteFromPipe(FRead, n);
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
