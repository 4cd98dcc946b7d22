// TNMFTP data channel: passive ("PASV", or "EPSV" on IPv6) or active ("PORT ", or "EPRT " on
// IPv6) set-up, and the active-mode wait for the server's connection, which also ends on a
// reply that the control connection brings.
#include "NMFtp.h"

void TNMFTP::OpenDataChannel(TCmdType code, const std::optional<TReply>& passiveReply) {
    // PASV and PORT carry only IPv4; on an IPv6 control connection EPSV and EPRT take over.
    const bool extended = GetLocalAddress().family == plat::AfInet6;
    if (Passive)
        OpenPassiveChannel(code, extended, passiveReply);
    else
        OpenActiveChannel(code, extended);
}

std::string TNMFTP::PassiveCommand() {
    return GetLocalAddress().family == plat::AfInet6 ? "EPSV" : "PASV";
}

std::string TNMFTP::PassiveDataHost() {
    // The address the control connection reached, so that the data connection goes to the
    // same server even when Host names several. Through a proxy, Host itself.
    plat::SocketAddress server{};
    if (!Proxy.empty() || plat::GetPeerName(SocketHandle, server) != 0)
        return Host;
    return server.Text();
}

void TNMFTP::OpenPassiveChannel(TCmdType code, bool extended, const std::optional<TReply>& early) {
    const auto parse = extended ? ParseExtendedPassivePort : ParsePassivePort;
    const TReply reply = early ? *early : Command(extended ? "EPSV" : "PASV");
    if (ReplyClass(reply.Number) != 2)
        DataConnectionFailed(ReplyFailure(TFailureKind::ServerReply, reply.First), code);
    std::string error;
    std::optional<std::uint16_t> port = parse(reply.First, error);
    if (!port && reply.Last != reply.First)
        port = parse(reply.Last, error);
    if (!port) {
        TFailure failure =
            ReplyFailure(TFailureKind::PassiveReplyUnreadable, WithoutLineEnd(reply.First));
        failure.Detail = error;
        FailureProtocol(failure, code);
    }
    // Only the port is taken: the data connection goes to the host we already trust.
    DataSocket->Port = *port;
    DataSocket->Host = PassiveDataHost();
    try {
        DataSocket->Connect();
    } catch (const EAbortError&) {
        throw;
    } catch (const ESockError& e) {
        // A passive port that a firewall keeps closed: active mode may still get through.
        DataConnectionFailed(BecauseOf(TFailureKind::PassiveConnectFailed, e.Failure), code);
    }
}

void TNMFTP::OpenActiveChannel(TCmdType code, bool extended) {
    DataSocket->Port = 0;
    DataSocket->Listen(true, extended ? plat::AfInet6 : plat::AfInet);
    std::string command;
    if (extended) {
        plat::SocketAddress local = GetLocalAddress();
        local.scope = 0; // the server knows its own interface
        command = "EPRT |2|" + local.Text() + "|" +
                  std::to_string(DataSocket->GetLocalAddress().HostPort()) + "|";
    } else {
        command = "PORT " + GetLocalAddressText() + DataSocket->GetLocalPortText();
    }
    const TReply reply = Command(command);
    if (reply.Number > 300 && reply.Number < 600)
        DataConnectionFailed(ReplyFailure(TFailureKind::ServerReply, reply.First), code);
}

void TNMFTP::AcceptDataConnection(TCmdType code) {
    const std::uint16_t listening = DataSocket->SocketHandle;
    plat::SocketAddress server{};
    if (plat::GetPeerName(SocketHandle, server) != 0)
        throw ESockError(FailureOf(TFailureKind::DataConnectionNotMade)); // no server to trust
    TAwaiting awaiting(*this, TAwaited::DataConnection);
    // The data socket's time-out; the pump serves the control connection as well.
    TPowersock::TWait wait(*DataSocket);
    for (;;) {
        // The server may answer on the control connection instead of connecting (a refusal
        // such as 425, or more preliminary replies): that ends the wait as well.
        while (!DataSocket->EventDone && !DataSocket->Canceled && Connected && !DataAvailable())
            wait.Idle(); // the accept, a reply, the timer or a cancel ends it
        if (DataSocket->TimedOut) {
            const TFailure failure = AwaitFailure(TFailureKind::TimedOut, TimeOut);
            if (DataModeFallback && !FModeSwitched)
                DataConnectionFailed(failure, code); // the server could not reach us
            throw ESockError(failure);
        }
        if (!DataSocket->EventDone && !DataSocket->Canceled) {
            if (!Connected)
                throw FTPException(AwaitFailure(TFailureKind::ClosedByServer));
            const TReply reply = ReadReply();
            if (ReplyClass(reply.Number) == 1)
                continue;
            FFinalReplyPending = false; // the transfer's final reply has come
            wait.Nap();                 // a connection that came before this reply is noticed now
            if (!DataSocket->EventDone && ReplyClass(reply.Number) != 2)
                DataConnectionFailed(ReplyFailure(TFailureKind::ServerReply, reply.First), code);
            if (!DataSocket->EventDone || ReplyClass(reply.Number) != 2)
                FailureProtocol(reply.First, code);
            FEarlyFinalReply = reply; // the data came and went before we took it
        }
        const std::uint16_t accepted = DataSocket->Accept();
        // Anyone could race the server to the listening port: take only the server's peer.
        if (DataSocket->RemoteAddress.SameHost(server)) {
            DataSocket->SocketHandle = accepted;
            break;
        }
        plat::CloseSocket(accepted);
        DataSocket->EventDone = false;
        DataSocket->Connected = false;
        FEarlyFinalReply.reset();
    }
    plat::CloseSocket(listening);
}
