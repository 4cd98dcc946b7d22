// Small steps shared by the blocking operations of TPowersock (connect, line I/O, files).
// Internal to sock/.
#pragma once

#include "Powersock.h"

namespace psock_detail {

// Read, out-of-band, accept, connect and close: what the component's sockets ask for.
constexpr long AllSocketEvents =
    plat::FdRead | plat::FdOob | plat::FdAccept | plat::FdConnect | plat::FdClose; // 61

inline plat::SocketId SocketOf(const TPowersock& sock) {
    return plat::SocketId(sock.SocketHandle);
}

// A socket from the platform as a 16-bit handle. 0xFFFF means "no socket", so a live socket
// there is as unusable as one above it: it is closed, and the range error raised, as for the
// platform's invalid socket.
inline std::uint16_t CheckedHandle(plat::SocketId socket) {
    if (socket != plat::InvalidSocket && socket >= plat::SocketId(NoSocket)) {
        plat::CloseSocket(socket);
        throw ERangeError();
    }
    return RangeChecked<std::uint16_t>(socket);
}

// An operation that finds Canceled set clears it and ends with `text`.
inline void RaiseIfCanceled(TPowersock& sock, TFailureKind kind) {
    if (sock.Canceled) {
        sock.Canceled = false;
        throw EAbortError(FailureOf(kind));
    }
}

// A wait with a stall time-out ends on Canceled or on its own time-out (a derived Abort may not
// cancel): either clears Canceled and ends with `text`; TimedOut stays for the caller.
inline void RaiseIfStopped(TPowersock& sock, TFailureKind kind) {
    if (sock.Canceled || sock.TimedOut) {
        sock.Canceled = false;
        throw EAbortError(FailureOf(kind));
    }
}

} // namespace psock_detail
