// Small steps shared by the blocking operations of TPowersock (connect, line I/O, files).
// Internal to sock/.
#pragma once

#include "Powersock.h"

namespace psock_detail {

inline plat::SocketId SocketOf(const TPowersock& sock) {
    return plat::SocketId(sock.SocketHandle);
}

// Switches the time-out timer off on every way out of a timed operation: at Off() on the
// normal path, or when an exception leaves the scope before that.
class TimerOffGuard {
public:
    explicit TimerOffGuard(TPowersock& sock) : FSock(sock) {}
    ~TimerOffGuard() {
        if (!FArmed)
            return;
        try {
            FSock.TimerOff();
        } catch (...) {
            // Leaving by an exception already: the first failure is the one to report.
        }
    }
    void Off() {
        FArmed = false;
        FSock.TimerOff();
    }
    TimerOffGuard(const TimerOffGuard&) = delete;
    TimerOffGuard& operator=(const TimerOffGuard&) = delete;

private:
    TPowersock& FSock;
    bool FArmed = true;
};

// An operation that finds Canceled set clears it and ends with `text`.
inline void RaiseIfCanceled(TPowersock& sock, const char* text) {
    if (sock.Canceled) {
        sock.Canceled = false;
        throw EAbortError(text);
    }
}

// A wait with a stall time-out ends on Canceled or on its own time-out (a derived Abort may not
// cancel): either clears Canceled and ends with `text`; TimedOut stays for the caller.
inline void RaiseIfStopped(TPowersock& sock, const char* text) {
    if (sock.Canceled || sock.TimedOut) {
        sock.Canceled = false;
        throw EAbortError(text);
    }
}

} // namespace psock_detail
