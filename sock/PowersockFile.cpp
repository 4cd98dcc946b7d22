// File streaming and the listening endpoint of TPowersock, and ExtractField.
//
// Files move in chunks of up to 65536 bytes: sent ones through the component's one Buffer,
// received ones from the socket into the file inside the kernel (Buffer only where the system
// cannot do that), since the copy through user memory was most of a download's cost. The loops
// pump once per pass; a pass whose send or receive would block lets the pump block until the
// next event instead. Each file loop ends when no byte has moved for TimeOut ms, and a receive
// ends normally only on an orderly close: a reset is an error. The socket is read from
// SocketHandle on every pass, since the close notification may replace it during a pump.
#include "PowersockSteps.h"

#include "FileStream.h"
#include "ReadableWatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace psock_detail;

namespace {
constexpr TFailureKind SendAborted = TFailureKind::SendAborted;
} // namespace

void TPowersock::SendFile(const std::string& fileName) {
    ReportStatus(8, "SendFile");
    TFileStream file(fileName, TFileMode::OpenSource);
    SendFromStream(file);
}

void TPowersock::SendStream(TFileStream& file) {
    ReportStatus(8, "SendFile");
    SendFromStream(file);
}

void TPowersock::SendFromStream(TFileStream& file) {
    FTakenShown = -1;
    // A full send buffer drains at the peer's pace; the socket says so only when much of it is
    // free again, which on a slow link can take longer than the time-out.
    TWait wait(*this, {.WatchPeer = true});
    {
        // A pipe that has nothing yet wakes the pump when its data comes.
        std::optional<plat::ReadableWatch> watch;
        if (!file.IsRegular())
            watch.emplace(file.Descriptor());
        // The end of the data ends the send, so pipes and files under /proc go whole; a size
        // known at the start that differs at the end means the file changed while it went.
        const std::int64_t size = file.IsRegular() ? file.Size() : 0;
        while (wait.Going()) {
            const int chunk = int(file.ReadSome(Buffer.data(), BufferDataSize));
            // A FIFO whose writer has not come yet reads as an end without a hang-up.
            if (chunk < 0 || (chunk == 0 && !file.IsRegular() && !file.Readable())) {
                WaitForSource(wait, watch && watch->Active());
                continue;
            }
            if (chunk == 0) {
                if (size > 0 && (file.Position() != size || file.Size() != size))
                    throw EStreamError(
                        FileFailure(TFailureKind::FileChangedWhileSent, file.FileName()));
                break;
            }
            int remaining = chunk;
            do {
                const int sent = SendSome(Buffer.data() + (chunk - remaining), remaining);
                if (sent == 0)
                    break;
                if (sent > 0) {
                    remaining -= sent;
                    BytesSent += sent;
                    wait.Progress(); // the time-out counts from the last byte taken
                    Fire(OnPacketSent, this);
                    wait.Busy();
                } else {
                    RaiseSocketError(plat::WsaEWouldBlock);
                    wait.Idle();
                }
            } while (remaining > 0 && wait.Going());
        }
    }
    wait.End(SendAborted);
}

void TPowersock::WaitForSource(TWait& wait, bool watched) {
    // Unwatched, nothing would wake an idle wait when the data comes: look again shortly.
    if (watched)
        wait.Idle();
    else
        wait.Nap();
}

void TPowersock::AwaitReadable(TFileStream& file) {
    ReportStatus(8, "Await Source");
    if (file.Readable())
        return;
    TWait wait(*this);
    {
        plat::ReadableWatch watch(file.Descriptor());
        while (!file.Readable() && wait.Going())
            WaitForSource(wait, watch.Active());
    }
    wait.End(TFailureKind::SourceWaitCanceled);
}

void TPowersock::FinishSending() {
    ReportStatus(8, "Finish Sending");
    if (FTls) {
        ShutdownTls();
        RaiseIfStopped(*this, SendAborted);
        if (FTlsReset)
            RaiseErrorCode(plat::WsaEConnReset);
        return;
    }
    if (SocketHandle == NoSocket || !Connected)
        return;
    plat::ShutdownSend(SocketOf(*this));
    // The system may still hold megabytes that the peer takes at its pace: that is progress.
    TWait wait(*this, {.WatchPeer = true});
    while (wait.Going()) {
        const int received = RecvSome(Buffer.data(), BufferDataSize, 0);
        if (received == 0)
            break; // the peer's end: it has read everything
        if (received < 0 && AwaitAfterEmptyReceive(wait))
            break; // nothing else is expected here: what came is dropped
    }
    wait.End(SendAborted);
}

void TPowersock::ResetSocket() {
    ReportStatus(4, "Reset Socket");
    FTls.reset(); // without close_notify
    if (SocketHandle == NoSocket)
        return;
    plat::SetLinger(SocketHandle, 1, 0);
    RequestCloseSocket();
}

void TPowersock::AppendFile(const std::string& fileName) {
    ReportStatus(8, "Append File");
    BytesRecvd = 0;
    TWait wait(*this);
    {
        TFileStream file(fileName, TFileMode::OpenWrite);
        file.SeekToEnd();
        ReceiveIntoFile(wait, file, true);
    }
    wait.End(SendAborted);
}

void TPowersock::CaptureFile(const std::string& fileName) {
    ReportStatus(8, "CaptureFile");
    TFileStream file(fileName, TFileMode::Create);
    ReceiveWhole(file);
}

void TPowersock::CaptureStream(TFileStream& file) {
    ReportStatus(8, "CaptureFile");
    ReceiveWhole(file);
}

void TPowersock::ReceiveWhole(TFileStream& file) {
    BytesRecvd = 0;
    TWait wait(*this);
    ReceiveIntoFile(wait, file, false);
    wait.End(SendAborted);
}

void TPowersock::ReceiveStream(const std::function<void(const char* data, int size)>& sink) {
    ReportStatus(8, "ReceiveStream");
    BytesRecvd = 0;
    TWait wait(*this);
    while (wait.Going()) {
        const int received = RecvSome(Buffer.data(), BufferDataSize, 0);
        if (received == 0)
            break; // the peer has closed and everything has been read
        if (received > 0) {
            BytesRecvd += received;
            wait.Progress();
            sink(Buffer.data(), received);
            Fire(OnPacketRecvd, this);
            wait.Busy();
        } else if (AwaitAfterEmptyReceive(wait)) {
            break;
        }
    }
    wait.End(SendAborted);
}

void TPowersock::ReceiveIntoFile(TWait& wait, TFileStream& file, bool whileConnected) {
    plat::ReceivePipe pipe;
    while ((Connected || !whileConnected) && wait.Going()) {
        const int received = ReceiveChunk(pipe, file);
        if (received == 0)
            return; // the peer has closed and everything has been read
        if (received > 0) {
            BytesRecvd += received;
            wait.Progress(); // the time-out counts from the last data received
            Fire(OnPacketRecvd, this);
            wait.Busy();
        } else if (AwaitAfterEmptyReceive(wait)) {
            return;
        }
    }
    // Connected dropped: the close handling took the socket, after an orderly close or a reset.
    if (!Connected)
        RaiseIfClosedByError();
}

bool TPowersock::AwaitAfterEmptyReceive(TWait& wait) {
    LastErrorCode = plat::LastSocketError();
    if (LastErrorCode == plat::WsaENotConn) {
        RaiseIfClosedByError(); // the close handling has replaced the socket
        return true;
    }
    RaiseSocketError(plat::WsaEWouldBlock);
    wait.Idle();
    return false;
}

void TPowersock::Listen(bool useLookupMessage, int family) {
    ReportStatus(8, "Listening");
    const bool v6 = family == plat::AfInet6;
    const std::uint16_t port = RangeChecked<std::uint16_t>(Port);
    const char* any = v6 ? "::" : "0.0.0.0";
    std::memcpy(Buffer.data(), any, std::strlen(any) + 1);
    RemoteAddress = plat::ParseAddress(Buffer.data()).value_or(plat::SocketAddress{});
    RemoteAddress.SetHostPort(port);
    EventDone = false;
    FCloseError = 0;
    // Failures of bind and listen show only as an accept notification that never comes (the
    // wait ends by Cancel); a socket that cannot be watched fails here.
    if (plat::SocketFamily(SocketOf(*this)) != RemoteAddress.family)
        plat::RenewSocket(SocketOf(*this), RemoteAddress.family);
    plat::Bind(SocketOf(*this), RemoteAddress);
    Watch(SocketHandle, useLookupMessage ? LookupNotifyMessage : SocketNotifyMessage,
          plat::FdAccept);
    ApplyKeepAlive(SocketHandle); // the accepted connection inherits it
    plat::Listen(SocketOf(*this), 1);
}

std::uint16_t TPowersock::Accept() {
    ReportStatus(4, "Accepting");
    // Its caller's wait bounds it: the accept event, that wait's timer or a cancel ends it.
    TWait wait(*this, {.Timed = false});
    while (!EventDone && !Canceled)
        wait.Idle();
    if (Canceled)
        throw ESockError(FailureOf(TFailureKind::AcceptCanceled));
    if (!Succeeded)
        throw ESockError(FailureOf(TFailureKind::DataConnectionNotMade));

    plat::SocketAddress peer{};
    const std::uint16_t handle = CheckedHandle(plat::Accept(SocketOf(*this), &peer));
    try {
        Watch(handle, SocketNotifyMessage, AllSocketEvents);
    } catch (...) {
        plat::CloseSocket(handle); // it cannot be handed out, so it must not leak
        throw;
    }
    ApplyKeepAlive(handle);
    RemoteAddress = peer;
    return handle;
}

plat::SocketAddress TPowersock::GetLocalAddress() {
    plat::SocketAddress local{};
    plat::GetSockName(SocketOf(*this), local); // a failure leaves it empty
    return local;
}

std::string TPowersock::GetLocalAddressText() {
    const plat::SocketAddress local = GetLocalAddress();
    std::string text =
        local.family == plat::AfInet6 ? local.Text() : plat::InetNtoa(local.Ipv4Address());
    if (local.family != plat::AfInet6)
        std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string TPowersock::GetLocalPortText() {
    const unsigned port = GetLocalAddress().HostPort();
    char text[16];
    std::snprintf(text, sizeof text, ",%u,%u", port >> 8, port & 0xFFu);
    return text;
}

std::string ExtractField(const std::string& text, char separator, std::int32_t field) {
    if (text.empty() || field < 1)
        return {};
    std::int32_t current = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator)
            continue;
        if (current == field)
            return text.substr(start, i - start);
        ++current;
        start = i + 1;
    }
    return current == field ? text.substr(start) : std::string();
}
