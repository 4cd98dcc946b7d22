// TNMFTP data channel: passive ("PASV") or active ("PORT ") set-up, and the active-mode wait
// for the server's connection, which also ends on a reply that the control connection brings.
#include "NMFtp.h"

namespace {

// Switches a component's time-out timer off on every way out of a wait.
class TTimerOffAtEnd {
public:
    explicit TTimerOffAtEnd(TPowersock& sock) : FSock(sock) { FSock.TimerOn(); }
    ~TTimerOffAtEnd() {
        try {
            FSock.TimerOff();
        } catch (...) {
            // Leaving by an exception already: the first failure is the one to report.
        }
    }
    TTimerOffAtEnd(const TTimerOffAtEnd&) = delete;
    TTimerOffAtEnd& operator=(const TTimerOffAtEnd&) = delete;

private:
    TPowersock& FSock;
};

} // namespace

void TNMFTP::OpenDataChannel(TCmdType code) {
    if (Passive)
        OpenPassiveChannel(code);
    else
        OpenActiveChannel(code);
}

void TNMFTP::OpenPassiveChannel(TCmdType code) {
    const TReply reply = Command("PASV");
    if (ReplyClass(reply.Number) != 2)
        FailureProtocol(reply.First, code);
    std::string error;
    std::optional<std::uint16_t> port = ParsePassivePort(reply.First, error);
    if (!port && reply.Last != reply.First)
        port = ParsePassivePort(reply.Last, error);
    if (!port)
        FailureProtocol(error + ": " + WithoutLineEnd(reply.First), code);
    // Only the port is taken: the data connection goes to the host we already trust.
    DataSocket->Port = *port;
    DataSocket->Host = Host;
    DataSocket->Connect();
}

void TNMFTP::OpenActiveChannel(TCmdType code) {
    DataSocket->Port = 0;
    DataSocket->Listen(true);
    const TReply reply = Command("PORT " + GetLocalAddressText() + DataSocket->GetLocalPortText());
    if (reply.Number > 300 && reply.Number < 600)
        FailureProtocol(reply.First, code);
}

void TNMFTP::AcceptDataConnection(TCmdType code) {
    const std::uint16_t listening = DataSocket->SocketHandle;
    plat::SockAddrIn server{};
    if (plat::GetPeerName(SocketHandle, server) != 0)
        throw ESockError("Error creating Data Connection"); // no server left to trust
    TAwaiting awaiting(*this, "the server's data connection");
    TTimerOffAtEnd timer(*DataSocket);
    for (;;) {
        // The server may answer on the control connection instead of connecting (a refusal
        // such as 425, or more preliminary replies): that ends the wait as well.
        while (!DataSocket->EventDone && !DataSocket->Canceled && Connected && !DataAvailable())
            SleepAndPump();
        if (DataSocket->TimedOut)
            throw ESockError("Timed out after " + std::to_string(TimeOut) + " ms waiting for " +
                             FAwaiting);
        if (!DataSocket->EventDone && !DataSocket->Canceled) {
            if (!Connected)
                throw FTPException("Connection closed by the server while waiting for " +
                                   FAwaiting);
            const TReply reply = ReadReply();
            if (ReplyClass(reply.Number) == 1)
                continue;
            SleepAndPump(); // a connection that came before this reply is noticed now
            if (!DataSocket->EventDone || ReplyClass(reply.Number) != 2)
                FailureProtocol(reply.First, code);
            FEarlyFinalReply = reply; // the data came and went before we took it
        }
        const std::uint16_t accepted = DataSocket->Accept();
        // Anyone could race the server to the listening port: take only the server's peer.
        if (DataSocket->RemoteAddress.address == server.address) {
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
