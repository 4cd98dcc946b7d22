// Line and buffer I/O of TPowersock on its own connected, non-blocking socket.
//
// The waiting loops pump once per pass; a pass that found nothing to do (would-block, or a
// peek that saw no new bytes) lets the pump block until the next event instead, so a wait
// costs no processor time. A send that would block waits the same way, so the window, the timer
// and Cancel act meanwhile, and ends when no byte has been taken for TimeOut ms.
#include "PowersockSteps.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace psock_detail;

namespace {
constexpr TFailureKind SendAborted = TFailureKind::SendAborted;
} // namespace

void TPowersock::SendBuffer(const char* data, std::uint16_t length) {
    ReportStatus(4, "Sending Buffer");
    TWait wait(*this);
    if (!Canceled) {
        const int total =
            length != 0 ? int(length) : int(RangeChecked<std::uint16_t>(std::strlen(data)));
        int remaining = total;
        do {
            const int sent = SendSome(data + (total - remaining), remaining);
            if (sent == 0)
                break; // the rest stays unsent, without error
            if (sent > 0) {
                remaining -= sent;
                if (remaining > 0)
                    wait.Progress();
            } else {
                RaiseSocketError(plat::WsaEWouldBlock);
                wait.Idle(); // wakes when the socket takes data again
            }
        } while (remaining > 0 && wait.Going());
    }
    wait.End(SendAborted);
}

void TPowersock::Write(const std::string& text) {
    ReportStatus(8, "Write");
    // Up to the first zero byte; one more than fits SendBuffer is enough to be refused there.
    const std::size_t length = std::min(std::strlen(text.c_str()), std::size_t(BufferDataSize));
    std::memcpy(Buffer.data(), text.data(), length);
    Buffer[length] = '\0';
    SendBuffer(Buffer.data(), 0);
}

void TPowersock::Writeln(const std::string& text) {
    ReportStatus(8, "Writeln");
    Write(text + "\r\n");
}

std::string TPowersock::Read(std::uint16_t count) {
    ReportStatus(8, "Read( " + std::to_string(count) + " )");
    bool empty = false;
    int wanted = count;
    if (count > 0) {
        // The count may never come: the wait ends on the peer's close or the time-out too.
        TWait wait(*this);
        int lastPeeked = -1;
        do {
            // Asked before the peek, so that a closed peer's peek sees all that will come.
            const bool peerClosed = plat::PeerHasClosed(SocketOf(*this));
            const int peeked = RecvSome(Buffer.data(), BufferDataSize, plat::MsgPeek);
            if (peeked >= int(count))
                break;
            if (peeked == 0)
                return {}; // closed with nothing waiting
            bool idle = true;
            if (peeked < 0) {
                if (plat::LastSocketError() == plat::WsaENotConn) {
                    LastErrorCode = plat::WsaENotConn;
                    return {}; // the close handling has replaced the socket
                }
                RaiseSocketError(plat::WsaEWouldBlock);
            } else if (peerClosed) {
                wanted = peeked; // all that will come: a short read
                break;
            } else {
                idle = peeked == lastPeeked;
                lastPeeked = peeked;
            }
            if (idle)
                wait.Idle();
            else
                wait.Busy();
        } while (wait.Going());
        wait.End(SendAborted);
    } else {
        const int peeked = RecvSome(Buffer.data(), BufferDataSize, plat::MsgPeek);
        if (peeked < 0) {
            RaiseSocketError(plat::WsaEWouldBlock);
            empty = true;
        } else if (peeked == 0) {
            empty = true;
        } else {
            wanted = RangeChecked<std::uint16_t>(peeked);
        }
        RaiseIfCanceled(*this, SendAborted);
    }
    if (empty)
        return {};
    std::string result(std::size_t(wanted), '\0');
    const int received = RecvSome(result.data(), wanted, 0);
    result.resize(std::size_t(std::max(received, 0)));
    return result;
}

std::string TPowersock::ReadLn() {
    ReportStatus(8, "ReadLn");
    TWait wait(*this);
    // The bytes taken off the socket so far; Buffer holds them too, followed by the peek.
    std::string result;
    int taken = 0;
    int lineEnd = -1;
    do {
        const int room = std::min(BufferDataSize, BufferDataSize + 1 - taken);
        const int peeked = RecvSome(Buffer.data() + taken, room, plat::MsgPeek);
        if (peeked == 0)
            return {}; // closed: a partial line is dropped
        bool idle = false;
        if (peeked > 0) {
            // The bytes before `taken` held no LF, so only the new ones are searched.
            const char* start = Buffer.data() + taken;
            if (const void* lf = std::memchr(start, '\n', std::size_t(peeked))) {
                lineEnd = taken + int(static_cast<const char*>(lf) - start);
                break;
            }
            if (taken + peeked == BufferDataSize + 1)
                throw ERangeError(); // a line longer than Buffer
            result.resize(std::size_t(taken + peeked));
            const int received = RecvSome(result.data() + taken, peeked, 0);
            taken += std::max(received, 0);
            result.resize(std::size_t(taken));
        } else {
            LastErrorCode = plat::LastSocketError();
            if (LastErrorCode == plat::WsaENotConn)
                break;
            RaiseSocketError(plat::WsaEWouldBlock);
            idle = true;
        }
        if (idle)
            wait.Idle();
        else
            wait.Busy();
    } while (wait.Going());

    wait.End(TFailureKind::ReadLineAborted);
    if (lineEnd >= 0) {
        // The line through its LF; what follows stays waiting for the next read.
        result.resize(std::size_t(lineEnd + 1));
        RecvSome(result.data() + taken, lineEnd + 1 - taken, 0);
    } else {
        result.clear(); // not connected
    }
    return result;
}

std::string TPowersock::Transaction(const std::string& command) {
    ReportStatus(8, "Transaction");
    ReplyNumber = 0;
    Writeln(command);
    ReplyText = ReadLn();
    if (!ReplyText.empty()) {
        ReportStatus(1, ReplyText);
        // Up to ten leading digits; a value beyond 32 bits counts as no number.
        std::int64_t value = 0;
        std::size_t digits = 0;
        while (digits < 10 && digits < ReplyText.size() && ReplyText[digits] >= '0' &&
               ReplyText[digits] <= '9')
            value = value * 10 + (ReplyText[digits++] - '0');
        if (digits > 0) {
            if (value > std::numeric_limits<std::int32_t>::max())
                value = 0;
            ReplyNumber = RangeChecked<std::int16_t>(value);
        }
    }
    return ReplyText;
}

void TPowersock::ClearInput() {
    ReportStatus(8, "Clearing Input");
    // A scratch area of its own so that Buffer keeps what it holds.
    thread_local std::array<char, BufferDataSize> scratch;
    RecvSome(scratch.data(), BufferDataSize, 0);
}
