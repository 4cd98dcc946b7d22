// TNMFTP transfers: Upload, Download and DownloadRestore over a DataSocket of their own, and the
// steps they share (preamble, data channel, accept, failure protocol, final stage).
#include "FileStream.h"
#include "NMFtp.h"

#include <algorithm>
#include <limits>

namespace {

// Thrown by the failure protocol when OnFailure handled the failure: the transfer ends quietly
// through its final stage, without OnSuccess and without an exception for the caller.
struct HandledFailure {};

constexpr bool RefusedCommand(std::int16_t number) {
    return number > 300 && number < 600;
}
constexpr bool NegativeReply(std::int32_t number) {
    return number >= 400 && number <= 599;
}

} // namespace

// --- transfer scope ---

TNMFTP::TTransferScope::TTransferScope(TNMFTP& client, bool takesLock)
    : FClient(client), FLocked(takesLock) {
    if (FLocked)
        FClient.TransferLock.Enter();
}

TNMFTP::TTransferScope::~TTransferScope() {
    Release();
}

void TNMFTP::TTransferScope::CreateDataSocket() {
    FClient.DataSocket = new TPowersock(&FClient);
    FClient.DataSocket->TimeOut = FClient.TimeOut;
}

void TNMFTP::TTransferScope::Release() {
    delete FClient.DataSocket;
    FClient.DataSocket = nullptr;
    if (FLocked) {
        FLocked = false;
        FClient.TransferLock.Leave();
    }
}

// --- shared steps ---

void TNMFTP::OfferToFailureHandler(TCmdType code, const std::function<void()>& operation) {
    try {
        operation();
    } catch (...) {
        if (OnFailure) {
            bool handled = false;
            OnFailure(handled, code);
            if (handled)
                return;
        }
        throw;
    }
}

void TNMFTP::RunTransfer(TCmdType code, bool takesLock, bool sendsAbor,
                         const std::function<bool()>& body) {
    Canceled = false;
    CheckConnection();
    TTransferScope scope(*this, takesLock);
    if (DataAvailable())
        Read(0); // a late reply of an earlier, broken-off transfer
    scope.CreateDataSocket();
    bool completed = false;
    try {
        completed = body();
    } catch (const HandledFailure&) {
        completed = false;
    } catch (...) {
        FinalStage(scope, sendsAbor, false, code);
        throw;
    }
    FinalStage(scope, sendsAbor, completed, code);
}

void TNMFTP::FinalStage(TTransferScope& scope, bool sendsAbor, bool completed, TCmdType code) {
    scope.Release();
    if (sendsAbor && Canceled) {
        Canceled = false;
        Transaction("ABOR");
    }
    if (completed && OnSuccess)
        OnSuccess(code);
}

void TNMFTP::FailureProtocol(const std::string& reply, TCmdType code) {
    if (OnFailure) {
        bool handled = false;
        OnFailure(handled, code);
        if (handled)
            throw HandledFailure{};
    }
    throw FTPException(reply);
}

void TNMFTP::SetBinaryType(TCmdType code) {
    // The default ASCII type lets servers rewrite line ends inside binary files.
    const std::string reply = Transaction("TYPE I");
    if (NegativeReply(ReplyNumber))
        FailureProtocol(reply, code);
}

void TNMFTP::OpenDataChannel(TCmdType code) {
    if (Passive)
        OpenPassiveChannel(code);
    else
        OpenActiveChannel(code);
}

void TNMFTP::OpenPassiveChannel(TCmdType code) {
    const std::string reply = Transaction("PASV");
    if (ReplyNumber > 499)
        FailureProtocol(reply, code);
    const std::string f6 = ExtractField(reply, ',', 6);
    const std::string f5 = ExtractField(reply, ',', 5);
    const std::size_t paren = f6.find(')');
    const std::string lowText = paren == std::string::npos ? std::string() : f6.substr(0, paren);
    const std::int32_t low = StrToInt(lowText);
    const std::int32_t high = StrToInt(f5);
    // Only the port is taken: the data connection goes to the host we already trust.
    DataSocket->Port = low + high * 256;
    DataSocket->Host = Host;
    DataSocket->Connect();
}

void TNMFTP::OpenActiveChannel(TCmdType code) {
    DataSocket->Port = 0;
    DataSocket->Listen(true);
    const std::string reply =
        Transaction("PORT " + GetLocalAddressText() + DataSocket->GetLocalPortText());
    if (RefusedCommand(ReplyNumber))
        FailureProtocol(reply, code);
}

void TNMFTP::AcceptDataConnection() {
    const std::uint16_t listening = DataSocket->SocketHandle;
    plat::SockAddrIn server{};
    if (plat::GetPeerName(SocketHandle, server) != 0)
        throw ESockError("Error creating Data Connection"); // no server left to trust
    for (;;) {
        const std::uint16_t accepted = DataSocket->Accept();
        // Anyone could race the server to the listening port: take only the server's peer.
        if (DataSocket->RemoteAddress.address == server.address) {
            DataSocket->SocketHandle = accepted;
            break;
        }
        plat::CloseSocket(accepted);
        DataSocket->EventDone = false;
        DataSocket->Connected = false;
    }
    plat::CloseSocket(listening);
}

bool TNMFTP::ReceiveFile(std::string reply, TCmdType code, const std::function<void()>& receive) {
    BytesTotal = ParseTransferSize(reply);
    while (ContinuesReply(reply)) {
        reply = ReadLn();
        ReportStatus(1, reply);
        if (BytesTotal == 0)
            BytesTotal = ParseTransferSize(reply);
    }
    if (!Passive)
        AcceptDataConnection();
    SecureDataConnection();
    BytesTotal = ParseTransferSize(reply);
    if (OnTransactionStart)
        OnTransactionStart(this);
    const bool dataPhase = !Canceled && !TimedOut;
    if (dataPhase)
        receive();
    if (OnTransactionStop)
        OnTransactionStop(this);
    DataSocket->RequestCloseSocket();
    BytesTotal = DataSocket->BytesRecvd;
    ReportStatus(1, "Received " + std::to_string(BytesTotal) + " Bytes");
    const bool finalRead = ReadFinalReply(reply);
    if (OnTransactionStop)
        OnTransactionStop(this);
    return Conclude(dataPhase, finalRead, reply, code);
}

bool TNMFTP::ReadFinalReply(std::string& reply) {
    bool read = false;
    if (!Canceled && !TimedOut) {
        reply = ReadLn();
        read = true;
    }
    ReportStatus(1, reply); // the last reply line when the final one was not read
    if (!Canceled && !TimedOut)
        ReadRemainingReply(reply);
    return read;
}

bool TNMFTP::Conclude(bool dataPhaseRan, bool finalReplyRead, const std::string& finalReply,
                      TCmdType code) {
    if (!dataPhaseRan || !finalReplyRead)
        throw EAbortError(TimedOut ? "Transfer timed out" : "Transfer canceled");
    if (finalReply.empty())
        FailureProtocol("Connection closed before the final reply", code);
    const std::int32_t number = LeadingReplyNumber(finalReply);
    if (number < 100 || number > 399)
        FailureProtocol(finalReply, code);
    return true;
}

// --- the transfers ---

void TNMFTP::Upload(const std::string& localPath, const std::string& remoteName) {
    OfferToFailureHandler(CmdTransfer, [&] {
        const std::string remote = remoteName.empty() ? ExtractFileName(localPath) : remoteName;
        RequireCommandArgument(remote);
        RunTransfer(CmdTransfer, true, false, [&] {
            {
                TFileStream file(localPath, TFileMode::OpenRead);
                BytesTotal = file.Size();
            }
            if (OnPacketSent)
                DataSocket->OnPacketSent = OnPacketSent;
            SetBinaryType(CmdTransfer);
            OpenDataChannel(CmdTransfer);
            ReportStatus(1, "STOR " + (remoteName.empty() ? localPath : remoteName));
            std::string reply = Transaction("STOR " + remote);
            if (RefusedCommand(ReplyNumber)) {
                if (OnUnSupportedFunction && ReplyNumber >= 500 && ReplyNumber <= 502)
                    OnUnSupportedFunction(CmdTransfer);
                FailureProtocol(reply, CmdTransfer);
            }
            if (!Passive)
                AcceptDataConnection();
            SecureDataConnection();
            if (OnTransactionStart)
                OnTransactionStart(this);
            const bool dataPhase = !Canceled && !TimedOut;
            if (dataPhase)
                DataSocket->SendFile(localPath);
            if (OnTransactionStop)
                OnTransactionStop(this);
            if (dataPhase)
                DataSocket->ShutdownTls();
            // Close at once while the system still delivers what is queued.
            plat::SetLinger(DataSocket->SocketHandle, 0, 0);
            DataSocket->RequestCloseSocket();
            const bool finalRead = ReadFinalReply(reply);
            return Conclude(dataPhase, finalRead, reply, CmdTransfer);
        });
    });
}

void TNMFTP::Download(const std::string& remoteName, const std::string& localName) {
    OfferToFailureHandler(CmdTransfer, [&] {
        RequireCommandArgument(remoteName);
        RunTransfer(CmdTransfer, true, true, [&] {
            if (OnPacketRecvd)
                DataSocket->OnPacketRecvd = OnPacketRecvd;
            SetBinaryType(CmdTransfer);
            OpenDataChannel(CmdTransfer);
            ReportStatus(1, "RETR " + remoteName);
            BytesTotal = 0;
            const std::string reply = TPowersock::Transaction("RETR " + remoteName);
            if (RefusedCommand(ReplyNumber))
                FailureProtocol(reply, CmdTransfer);
            const std::string& local = localName.empty() ? remoteName : localName;
            return ReceiveFile(reply, CmdTransfer, [&] { DataSocket->CaptureFile(local); });
        });
    });
}

void TNMFTP::DownloadRestore(const std::string& remoteName, const std::string& localName) {
    RequireCommandArgument(remoteName);
    RunTransfer(CmdRestore, false, true, [&] {
        const std::string local = localName.empty() ? remoteName : localName;
        if (OnPacketRecvd)
            DataSocket->OnPacketRecvd = OnPacketRecvd;
        SetBinaryType(CmdRestore);
        OpenDataChannel(CmdRestore);
        std::int64_t offset = 0;
        try {
            TFileStream file(local, TFileMode::OpenRead);
            offset = file.Size();
        } catch (const Exception&) {
            offset = 0; // nothing to resume from
        }
        ReportStatus(1, "REST RETR " + remoteName);
        BytesTotal = 0;
        std::string reply = TPowersock::Transaction("REST " + std::to_string(offset));
        // A refused restart point would send the whole file; appending it would corrupt ours.
        if (NegativeReply(ReplyNumber))
            FailureProtocol(reply, CmdRestore);
        reply = TPowersock::Transaction("RETR " + remoteName);
        if (RefusedCommand(ReplyNumber))
            FailureProtocol(reply, CmdRestore);
        return ReceiveFile(reply, CmdRestore, [&] { DataSocket->AppendFile(local); });
    });
}

std::int64_t TNMFTP::ParseTransferSize(const std::string& line) const {
    std::string upper = line;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    const std::size_t byteAt = upper.find("BYTE");
    if (byteAt == std::string::npos)
        return 0;
    auto isDigit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    std::size_t last = byteAt + 1;
    while (last > 0 && !isDigit(last - 1))
        --last;
    if (last == 0)
        return 0;
    std::size_t first = last - 1;
    while (first > 0 && isDigit(first - 1))
        --first;
    const std::size_t length = std::min<std::size_t>(last - first, 255);
    std::int64_t value = 0;
    for (std::size_t i = first; i < first + length; ++i) {
        const int digit = line[i] - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

std::int64_t TNMFTP::BytesSent() const {
    return DataSocket != nullptr ? DataSocket->BytesSent : 0;
}
