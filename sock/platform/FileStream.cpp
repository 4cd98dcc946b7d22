#include "FileStream.h"

#include "Sockets.h"
#include "SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FFileName(fileName) {
    // No open waits: a FIFO's open would wait for the other side, and no time-out, cancel or
    // signal could end it.
    constexpr int Never = O_NONBLOCK | O_CLOEXEC;
    switch (mode) {
    case TFileMode::OpenRead:
    case TFileMode::OpenSource: FHandle = ::open(fileName.c_str(), O_RDONLY | Never); break;
    case TFileMode::OpenWrite: FHandle = ::open(fileName.c_str(), O_WRONLY | Never); break;
    case TFileMode::Create:
        FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | Never, 0644);
        break;
    case TFileMode::WriteThrough:
        // Standard output as the caller's shell left it (its offset, its O_APPEND).
        FHandle = fileName == "-" ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                                  : ::open(fileName.c_str(), O_WRONLY | Never);
        break;
    }
    // Only a source is read without blocking; the others read and write as usual.
    if (FHandle >= 0 && mode != TFileMode::OpenSource)
        ::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK);
    if (FHandle < 0) {
        if (mode == TFileMode::Create || mode == TFileMode::WriteThrough)
            throw EFCreateError(fileName, errno);
        throw EFOpenError(fileName, errno);
    }
    struct stat st {};
    const bool known = ::fstat(FHandle, &st) == 0;
    FRegular = known && S_ISREG(st.st_mode);
    if (known && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        if (mode == TFileMode::Create)
            throw EFCreateError(fileName, EISDIR);
        throw EFOpenError(fileName, EISDIR);
    }
}

bool WritesStraightThrough(const std::string& path) {
    if (path == "-")
        return true;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

TFileStream::~TFileStream() {
    if (FHandle >= 0)
        ::close(FHandle);
}

std::int64_t TFileStream::ReadSome(void* buffer, std::int64_t count) {
    for (;;) {
        ssize_t n = ::read(FHandle, buffer, std::size_t(count));
        if (n >= 0) {
            FPosition += n;
            return n;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        // An interrupted read falls through and is tried again.
        if (errno != EINTR)
            throw EStreamError(FileFailure(TFailureKind::FileNotRead, FFileName, errno));
    }
}

bool TFileStream::Readable() const {
    if (FRegular)
        return true;
    // A FIFO whose writer has not come yet reports nothing at all, not even a hang-up.
    pollfd entry{FHandle, POLLIN, 0};
    // The zero timeout only asks and never waits. A hang-up or an error counts as readable because
    // the next read then returns at once.
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void TFileStream::WriteBuffer(const void* buffer, std::int64_t count) {
    const char* p = static_cast<const char*>(buffer);
    while (count > 0) {
        ssize_t n = ::write(FHandle, p, std::size_t(count));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so ENOSPC stands in for the reason; going round
        // again could loop forever.
        if (n <= 0)
            throw WriteFailure(n < 0 ? errno : ENOSPC);
        p += n;
        count -= n;
        FPosition += n;
    }
}

std::int64_t TFileStream::WriteFromPipe(int pipeDescriptor, std::int64_t count) {
    std::int64_t moved = 0;
    while (moved < count) {
        ssize_t n = ::splice(pipeDescriptor, nullptr, FHandle, nullptr, std::size_t(count - moved),
                             SPLICE_F_MOVE);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // A FIFO or standard output whose reader has not taken the last bytes yet; as a
            // write would, wait for it.
            pollfd entry{FHandle, POLLOUT, 0};
            ::poll(&entry, 1, 100);
            continue;
        }
        if (n < 0 && plat::SpliceRefused(errno))
            break; // an append-only file, a device or a file system without the move
        if (n <= 0)
            throw WriteFailure(n < 0 ? errno : ENOSPC);
        moved += n;
        FPosition += n;
    }
    return moved;
}

std::int64_t TFileStream::SeekToEnd() {
    off_t end = ::lseek(FHandle, 0, SEEK_END);
    // Where the descriptor cannot seek, the counted position stays as it was.
    if (end >= 0)
        FPosition = end;
    return FPosition;
}

void TFileStream::Seek(std::int64_t offset) {
    if (::lseek(FHandle, off_t(offset), SEEK_SET) != off_t(offset))
        throw EReadError();
    FPosition = offset;
}

std::int64_t TFileStream::Size() const {
    struct stat st {};
    return ::fstat(FHandle, &st) == 0 ? std::int64_t(st.st_size) : 0;
}

TFileIdentity TFileStream::Identity() const {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0)
        return {};
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

EStreamError TFileStream::WriteFailure(int error) const {
    return EStreamError(FileFailure(TFailureKind::FileNotWritten, FFileName, error));
}
