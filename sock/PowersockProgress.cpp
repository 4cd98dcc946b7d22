// What the peer has taken of an upload, and the watch that lets a wait see a slow peer's
// progress after the socket has taken the last byte: the system may hold megabytes for a peer
// that reads them at its own pace, and the socket signals nothing while it does.
#include "PowersockSteps.h"

#include <algorithm>

namespace {
// How often the send queue is looked at: a few times a second, and at least four times within
// a time-out, so that progress is seen before the time-out falls.
std::uint32_t ProbeInterval(std::int32_t timeOut) {
    constexpr std::int32_t Longest = 250;
    if (timeOut <= 0)
        return Longest;
    return std::uint32_t(std::clamp(timeOut / 4, 10, Longest));
}

// True when `now` shows the peer took something since `before`: more acknowledged, less
// waiting, or a window that moved as the peer read from its own buffer.
bool Progressed(const plat::SendProgress& before, const plat::SendProgress& now) {
    return now.acknowledged > before.acknowledged ||
           now.unacknowledged < before.unacknowledged || now.peerWindow != before.peerWindow;
}
} // namespace

std::int64_t TPowersock::BytesTaken() const {
    if (SocketHandle == NoSocket)
        return BytesSent;
    // Asked at every chunk a gauge shows: one call, not the whole record.
    return std::max<std::int64_t>(
        BytesSent - plat::UnacknowledgedBytes(psock_detail::SocketOf(*this)), 0);
}

void TPowersock::ApplyKeepAlive(std::uint16_t socket) {
    // A connection without it still works; only a router's memory is at stake.
    plat::SetKeepAlive(socket, std::max(KeepAliveSeconds, 0));
}

TPowersock::TPeerProgressWatch::TPeerProgressWatch(TPowersock& sock)
    : FSock(sock), FProbe(std::make_unique<TThreadTimer>(nullptr)) {
    FLast = plat::SendProgressOf(psock_detail::SocketOf(sock));
    FProbe->SetInterval(ProbeInterval(sock.TimeOut));
    FProbe->SetOnTimer([this, alive = sock.AliveFlag()](TObject*) {
        if (*alive)
            Probe();
    });
}

void TPowersock::TPeerProgressWatch::Probe() {
    if (FSock.SocketHandle == NoSocket)
        return;
    const plat::SendProgress now = plat::SendProgressOf(psock_detail::SocketOf(FSock));
    if (!Progressed(FLast, now))
        return;
    FLast = now;
    // Only a running time-out restarts: one that fell already has ended its wait.
    if (FSock.TimeOut > 0 && FSock.Timer != nullptr && FSock.Timer->Enabled() && !FSock.TimedOut) {
        try {
            FSock.RestartTimer();
        } catch (...) {
            // A status handler failed; the wait notices a destroyed component after its pump.
        }
    }
}

void TPowersock::TPeerProgressWatch::Report() {
    const std::int64_t taken = FSock.BytesTaken();
    if (taken == FSock.FTakenShown)
        return;
    FSock.FTakenShown = taken;
    FSock.Fire(FSock.OnPacketSent, &FSock);
}
