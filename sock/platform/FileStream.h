// A file opened for one transfer. The descriptor is closed by the destructor, so a file is
// closed on every way out of the operation that opened it.
#pragma once

#include "SysUtils.h"
#include <cstdint>

#include <string>

// No mode's open waits (a FIFO without its other side fails or, as a source, is waited for
// through the pump).
enum class TFileMode {
    OpenRead,  // an existing file, for reading
    OpenWrite, // an existing file, for writing
    Create,    // a new file, or an existing one emptied, for reading and writing
    // A source to send: opened without waiting (a FIFO's open waits for its writer) and read
    // without blocking, so a pipe that stays silent never holds the caller.
    OpenSource,
    // A target written as it is, never emptied or replaced: a character device, a FIFO that has
    // its reader already, or "-" for standard output.
    WriteThrough
};

// A receive into `path` writes it straight through (WriteThrough): "-" (standard output), or
// an existing character device or FIFO. Links are followed, as the open does.
bool WritesStraightThrough(const std::string& path);

// Which file a name led to: the same across a rename, another after a replacement.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

class TFileStream {
public:
    // Raises EFOpenError ("Cannot open file %s: reason") or EFCreateError ("Cannot create
    // file %s: reason").
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Up to count bytes; 0 at the end of the file, -1 when a source opened with OpenSource has
    // no data yet and, since a failed read must not look like progress, an EStreamError that
    // names the file and the reason on a read error.
    std::int64_t ReadSome(void* buffer, std::int64_t count);
    // Data or the end can be read now without blocking (always so for a regular file).
    bool Readable() const;
    // A regular file: its size is known and reads never wait.
    bool IsRegular() const { return FRegular; }
    int Descriptor() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }
    // All of count bytes, or EStreamError ("Cannot write file %s: reason").
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Moves `count` bytes waiting in the pipe `pipeDescriptor` into the file at its position,
    // inside the kernel. Returns how many it moved: fewer than `count` only when this file
    // refuses a move from a pipe, and the rest then still waits in the pipe. EStreamError when
    // the bytes cannot be written.
    std::int64_t WriteFromPipe(int pipeDescriptor, std::int64_t count);
    std::int64_t SeekToEnd();
    // Moves to `offset` from the start; EReadError where the file cannot seek (a pipe).
    void Seek(std::int64_t offset);
    std::int64_t Position() const { return FPosition; }
    std::int64_t Size() const;
    TFileIdentity Identity() const;

    // The file's name and the system's reason, for a write that failed with `error`.
    EStreamError WriteFailure(int error) const;

private:
    std::string FFileName;
    int FHandle = -1;
    std::int64_t FPosition = 0;
    bool FRegular = true;
};
