// TLS on TPowersock's socket: the handshake as a pumped wait, the routing of every receive and
// send through the session, and close_notify on close.
#include "PowersockSteps.h"

#include "FileStream.h"

using namespace psock_detail;

namespace {
// Room for close_notify is awaited this long at most; the socket closes either way.
constexpr int ShutdownWaitMs = 1000;
// What is waiting unread is taken off the socket before it closes, up to this many buffers.
constexpr int DrainRounds = 16;
} // namespace

void TPowersock::StartTls(const plat::TlsClientSettings& settings, const TPowersock* resumeFrom) {
    ReportStatus(8, "Start TLS");
    if (!Connected || SocketHandle == NoSocket)
        throw ESockError(FailureOf(TFailureKind::NotConnected));
    if (!FTls || !FTlsBegun)
        FTls = NewTlsSession(settings, resumeFrom);
    FTlsBegun = false;
    auto alive = FAlive;
    try {
        TWait wait(*this);
        while (FTls && FTls->Handshake() != 1) {
            RaiseSocketError(plat::WsaEWouldBlock);
            if (!wait.Going())
                break;
            wait.Idle();
        }
        wait.Off();
        if (TimedOut)
            throw ESockError(FailureOf(TFailureKind::TlsHandshakeTimedOut));
        RaiseIfCanceled(*this, TFailureKind::TlsHandshakeCanceled);
        if (!FTls)
            throw ESockError(FailureOf(TFailureKind::TlsHandshakeClosed));
    } catch (...) {
        // Half a handshake leaves a socket that can carry nothing more, not even a QUIT.
        if (*alive) {
            FTls.reset();
            try {
                RequestCloseSocket();
            } catch (...) {
            }
        }
        throw;
    }
    ReportStatus(4, "TLS " + FTls->Version() + " " + FTls->Cipher() +
                        (FTls->Resumed() ? " (resumed)" : ""));
}

std::unique_ptr<plat::TlsSession> TPowersock::NewTlsSession(const plat::TlsClientSettings& settings,
                                                            const TPowersock* resumeFrom) const {
    return std::make_unique<plat::TlsSession>(
        SocketOf(*this), settings, resumeFrom != nullptr ? resumeFrom->FTls.get() : nullptr);
}

void TPowersock::BeginTls(const plat::TlsClientSettings& settings, const TPowersock* resumeFrom) {
    if (!Connected || SocketHandle == NoSocket || FTls)
        return; // StartTls tells what is wrong
    FTls = NewTlsSession(settings, resumeFrom);
    FTlsBegun = true;
    // The hello goes out now; a failure shows again, and is told, when StartTls goes on.
    FTls->Handshake();
}

void TPowersock::ShutdownTls() {
    ReportStatus(8, "Shutdown TLS");
    FTlsReset = false;
    if (!FTls || !FTls->HandshakeDone())
        return;
    // The peer's end comes once it has read all the system holds for it, at its pace.
    TWait wait(*this, {.WatchPeer = true});
    bool sent = false;
    while (FTls && wait.Going()) {
        int result = 1;
        if (!sent) {
            result = FTls->Shutdown();
            sent = result == 1;
            // Nothing follows close_notify: the FIN goes with it, for a peer that waits for
            // the end of the stream before it answers on the control connection.
            if (sent)
                plat::ShutdownSend(SocketOf(*this));
        }
        if (sent) {
            // Late session tickets are read and dropped on the way to the peer's end.
            result = FTls->Recv(Buffer.data(), BufferDataSize, 0);
            if (result > 0)
                continue;
            if (result == 0)
                break; // the peer's close_notify or its FIN: it has everything
            if (plat::LastSocketError() != plat::WsaEWouldBlock) {
                // A reset can mean the peer dropped what it had not read yet.
                FTlsReset = plat::LastSocketError() == plat::WsaEConnReset ||
                            (plat::LastSocketError() == plat::WsaENotConn && FCloseError != 0);
                break;
            }
        } else if (result == plat::SocketError) {
            break; // close_notify cannot go out; closing is all that is left
        }
        wait.Idle();
    }
    wait.Off();
}

int TPowersock::RecvSome(char* data, int length, int flags) {
    if (FTls && FTls->HandshakeDone())
        return FTls->Recv(data, length, flags);
    return plat::Recv(SocketOf(*this), data, length, flags);
}

int TPowersock::SendSome(const char* data, int length) {
    if (FTls && FTls->HandshakeDone())
        return FTls->Send(data, length);
    return plat::Send(SocketOf(*this), data, length, 0);
}

int TPowersock::ReceiveChunk(plat::ReceivePipe& pipe, TFileStream& file) {
    if (!FTls)
        return pipe.ReceiveToFile(SocketOf(*this), file, Buffer.data(), BufferDataSize);
    // A record holds at most 16 KiB: gather what is there into the whole Buffer, so that a
    // pass (its pump, event and timer restart) moves as much as a plain one does.
    int received = 0;
    while (received < BufferDataSize) {
        const int more = RecvSome(Buffer.data() + received, BufferDataSize - received, 0);
        if (more <= 0) {
            if (received == 0)
                return more;
            break; // the end, an error or a would-block shows again on the next call
        }
        received += more;
    }
    file.WriteBuffer(Buffer.data(), received);
    return received;
}

void TPowersock::EndTls() {
    std::unique_ptr<plat::TlsSession> session = std::move(FTls);
    if (SocketHandle == NoSocket)
        return;
    // Only a few bytes: a full send buffer is the one reason to wait, and briefly.
    session->ShutdownWithin(ShutdownWaitMs);
    // Bytes left unread (a session ticket the server sent after the handshake) would make the
    // close a reset, and a reset can destroy the end of an upload still on its way.
    for (int round = 0; round < DrainRounds; ++round)
        if (plat::Recv(SocketOf(*this), Buffer.data(), BufferDataSize, 0) <= 0)
            break;
}
