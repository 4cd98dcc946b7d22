// TNMFTP transfers: Upload, Download and DownloadRestore over a DataSocket of their own, and the
// steps they share (preamble, data channel, accept, failure protocol, final stage).
#include "FileStream.h"
#include "NMFtp.h"

#include <filesystem>

namespace {

// Thrown by the failure protocol when OnFailure handled the failure: the transfer ends quietly
// through its final stage, without OnSuccess and without an exception for the caller.
struct HandledFailure {};

// The data connection could not be set up in the mode tried; the other mode may work.
struct DataModeRefused {
    TFailure reason;
};

// How long a reply that only makes a message better is awaited.
constexpr std::int32_t BriefReplyMs = 2000;
constexpr bool NegativeReply(std::int32_t number) {
    return number >= 400 && number <= 599;
}

} // namespace

// --- running mark and transfer scope ---

TNMFTP::TRunningMark::TRunningMark(TNMFTP& client) : FClient(client) {
    // Checked before anything is sent or changed: the running transfer owns DataSocket.
    if (FClient.FTransferRunning || FClient.DataSocket != nullptr)
        throw Exception(FailureOf(TFailureKind::TransferRunning));
    FClient.FTransferRunning = true;
}

TNMFTP::TRunningMark::~TRunningMark() {
    FClient.FTransferRunning = false;
    FClient.FReceiving = false;
    FClient.FDataTaken = false;
    FClient.FSendOffset = 0;
    FClient.FRemoteFileSize = 0;
    FClient.FRemoteSizeKnown = false;
    FClient.FRestartOffset = 0;
    FClient.FReceived = 0;
    FClient.FLocalName.clear();
}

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
    FClient.DataSocket->KeepAliveSeconds = FClient.KeepAliveSeconds;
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
    } catch (const std::exception& e) {
        KeepFailure(FailureIn(e));
        if (OnFailure) {
            bool handled = false;
            OnFailure(handled, code);
            if (handled)
                return;
        }
        throw;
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

bool TNMFTP::RunTransfer(bool takesLock, bool sendsAbor, const std::function<bool()>& body) {
    Canceled = false;
    CheckConnection();
    TTransferScope scope(*this, takesLock);
    if (DataAvailable())
        Read(0); // a late reply of an earlier, broken-off transfer
    scope.CreateDataSocket();
    FEarlyFinalReply.reset();
    FFinalReplyPending = false;
    bool completed = false;
    try {
        completed = body();
    } catch (const HandledFailure&) {
        completed = false;
    } catch (...) {
        FinalStage(scope, sendsAbor, false);
        throw;
    }
    FinalStage(scope, sendsAbor, completed);
    return completed;
}

bool TNMFTP::RunTransferInEitherMode(bool takesLock, bool sendsAbor,
                                     const std::function<bool()>& body) {
    try {
        return RunTransfer(takesLock, sendsAbor, body);
    } catch (const DataModeRefused& refused) {
        // Behind a NAT active mode cannot work, and some servers refuse passive mode: the
        // other mode, once, on the same login; it stays for the rest of the connection.
        Passive = !Passive;
        FModeSwitched = true;
        ReportStatus(1, std::string("Data connection failed; trying ") +
                            (Passive ? "passive" : "active") + " mode");
        if (OnDataModeFallback)
            OnDataModeFallback(Passive, WithoutLineEnd(EnglishText(refused.reason)));
        return RunTransfer(takesLock, sendsAbor, body);
    }
}

void TNMFTP::DataConnectionFailed(const TFailure& failure, TCmdType code) {
    if (DataModeFallback && !FModeSwitched && Connected)
        throw DataModeRefused{failure};
    FailureProtocol(failure, code);
}

void TNMFTP::FinalStage(TTransferScope& scope, bool sendsAbor, bool completed) {
    FReceived = DataSocket != nullptr ? DataSocket->BytesRecvd : FReceived;
    if (!completed && DataSocket != nullptr) {
        // A broken-off transfer ends its data connection as broken, never with close_notify:
        // a server must not keep a truncated upload as a whole file.
        try {
            DataSocket->ResetSocket();
        } catch (const Exception&) {
        }
    }
    scope.Release();
    const bool abort = (FFinalReplyPending && !completed) || (sendsAbor && Canceled);
    FFinalReplyPending = false;
    if (abort && Connected) {
        Canceled = false;
        try {
            TTimeOutAtMost brief(*this, BriefReplyMs);
            // A transfer still running ends with 426 first; ABOR's own answer follows it.
            if (ReplyClass(Command("ABOR").Number) == 4) {
                TAwaiting awaiting(*this, TAwaited::ReplyTo, "ABOR");
                ReadReply();
            }
        } catch (const Exception&) {
            // The transfer has ended without success already; a lost ABOR reply adds nothing.
        }
    }
}

TNMFTP::TReply TNMFTP::TransferCommand(const std::string& command) {
    FFinalReplyPending = true; // until a final reply comes, the server may still be moving data
    const TReply reply = Command(command, [this] {
        if (Passive && FProtectData && DataSocket != nullptr)
            DataSocket->BeginTls(TlsSettings(), this);
    });
    if (ReplyClass(reply.Number) != 1)
        FFinalReplyPending = false;
    return reply;
}

TNMFTP::TReply TNMFTP::DataCommand(const std::string& command, TCmdType code) {
    const TReply reply = TransferCommand(command);
    if (reply.Number == 425)
        DataConnectionFailed(ReplyFailure(TFailureKind::ServerReply, reply.First), code);
    if (ReplyClass(reply.Number) != 1)
        FailureProtocol(reply.First, code);
    return reply;
}

void TNMFTP::KeepFailure(const TFailure& failure) {
    FLastFailureFacts = failure;
    FLastFailure = EnglishText(failure);
}

void TNMFTP::FailureProtocol(const TFailure& failure, TCmdType code) {
    KeepFailure(failure);
    if (OnFailure && !FQuietFailures) {
        bool handled = false;
        OnFailure(handled, code);
        if (handled)
            throw HandledFailure{};
    }
    throw FTPException(failure);
}

void TNMFTP::FailureProtocol(const std::string& reply, TCmdType code) {
    FailureProtocol(ReplyFailure(TFailureKind::ServerReply, reply), code);
}

std::vector<TNMFTP::TReply> TNMFTP::Preamble(TCmdType code, bool features,
                                             const std::vector<std::string>& extra) {
    const bool feat = features && !FFeatures;
    const bool type = !FBinaryType;
    std::vector<std::string> commands;
    if (feat)
        commands.push_back("FEAT");
    if (type)
        commands.push_back("TYPE I");
    for (const std::string& command : extra) {
        ReportCommand(command);
        commands.push_back(command);
    }
    std::vector<TReply> replies = Commands(commands);
    auto reply = replies.begin();
    if (feat)
        TakeFeatures(*reply++);
    if (type) {
        // The default ASCII type lets servers rewrite line ends inside binary files.
        if (NegativeReply(reply->Number))
            FailureProtocol(reply->First, code);
        FBinaryType = ReplyClass(reply->Number) == 2;
        ++reply;
    }
    return {reply, replies.end()};
}

std::vector<TNMFTP::TReply> TNMFTP::PreambleAndPassive(TCmdType code, bool features,
                                                       std::vector<std::string> extra,
                                                       std::optional<TReply>& passive) {
    if (Passive && FEarlyPassive && extra.empty() && (!features || FFeatures) && FBinaryType) {
        // Asked for already, and nothing else goes out before the data connection.
        passive = std::move(FEarlyPassive);
        FEarlyPassive.reset();
        return {};
    }
    if (Passive)
        extra.push_back(PassiveCommand());
    std::vector<TReply> replies = Preamble(code, features, extra);
    if (Passive) {
        passive = std::move(replies.back());
        replies.pop_back();
    }
    return replies;
}

std::vector<std::string> TNMFTP::SizeCommands(const std::string& remote) {
    FRemoteFileTime.reset();
    if (!AskRemoteFileTime)
        return {"SIZE " + remote};
    return {"SIZE " + remote, "MDTM " + remote};
}

void TNMFTP::TakeRemoteFileTime(const std::vector<TReply>& replies) {
    // A server without MDTM refuses it: the time is then unknown, nothing more.
    if (AskRemoteFileTime && replies.size() > 1)
        FRemoteFileTime = ParseMdtmReply(replies[1].Last);
}

std::optional<std::int64_t> TNMFTP::SizeOf(const TReply& reply) {
    if (reply.Number != 213)
        return std::nullopt; // not answered: what needs it goes on without it
    return ParseSizeReply(reply.Last);
}

void TNMFTP::MoveData(const std::function<void()>& move, TAwaited awaited,
                      const std::string& file) {
    try {
        move();
    } catch (const EAbortError&) {
        if (DataSocket->TimedOut) {
            TFailure failure = FailureOf(TFailureKind::TimedOut);
            failure.Awaited = awaited;
            failure.File = file;
            failure.Milliseconds = TimeOut;
            throw ESockError(std::move(failure));
        }
        throw;
    }
}

std::optional<TNMFTP::TReply> TNMFTP::ReadFinalReply(const TReply& last) {
    if (Canceled || TimedOut) {
        ReportStatus(1, last.Last); // the final reply is not read
        return std::nullopt;
    }
    if (FEarlyFinalReply) {
        FFinalReplyPending = false;
        return FEarlyFinalReply;
    }
    TAwaiting awaiting(*this, TAwaited::FinalReply);
    TReply reply;
    do // further preliminary replies are reported and skipped
        reply = ReadReply();
    while (ReplyClass(reply.Number) == 1);
    FFinalReplyPending = false;
    return reply;
}

void TNMFTP::Conclude(bool dataPhaseRan, const std::optional<TReply>& finalReply, TCmdType code) {
    if (!dataPhaseRan || !finalReply)
        throw EAbortError(
            FailureOf(TimedOut ? TFailureKind::TransferTimedOut : TFailureKind::TransferCanceled));
    if (ReplyClass(finalReply->Number) != 2)
        FailureProtocol(finalReply->First, code);
}

bool TNMFTP::ReceiveFile(const TReply& reply, TCmdType code, const std::function<void()>& receive) {
    BytesTotal = ParseTransferSize(reply.Last);
    // Checked only against a size stated as servers state one, in any line of the reply.
    std::int64_t announced = 0;
    for (const std::string& line : reply.Lines)
        if ((announced = StatedTransferSize(line)) > 0)
            break;
    if (code == CmdRestore && FRemoteFileSize == 0 && announced == 0)
        ReportStatus(1, "The server told no size: the resume could not be checked");
    if (!Passive)
        AcceptDataConnection(code);
    SecureDataConnection();
    // What a resumed receive's announcement counts differs between servers; a fresh one's is
    // the whole file, where SIZE gave none.
    if (code == CmdTransfer && !FRemoteSizeKnown && announced > 0) {
        FRemoteFileSize = announced;
        FRemoteSizeKnown = true;
    }
    FReceiving = true;
    if (OnTransactionStart)
        OnTransactionStart(this);
    const bool dataPhase = !Canceled && !TimedOut;
    if (dataPhase)
        MoveData(receive, TAwaited::ServerData);
    if (OnTransactionStop)
        OnTransactionStop(this);
    FReceived = DataSocket->BytesRecvd;
    FDataTaken = true;
    DataSocket->RequestCloseSocket();
    BytesTotal = FReceived;
    ReportStatus(1, "Received " + std::to_string(BytesTotal) + " Bytes");
    const std::optional<TReply> finalReply = ReadFinalReply(reply);
    if (OnTransactionStop)
        OnTransactionStop(this);
    const std::int64_t received = FReceived;
    const std::int64_t local = FRestartOffset + received;
    const bool moreThanAnnounced = announced > 0 && FReceived > announced;
    if (moreThanAnnounced || (FRemoteSizeKnown && local > FRemoteFileSize)) {
        // More than the file holds (a server that ignored REST and sent the whole file, for
        // one): what came is no part of it. The local file gets back what it had before.
        std::error_code ignored;
        std::filesystem::resize_file(FLocalName, std::uintmax_t(FRestartOffset), ignored);
        FReceived = 0;
    }
    Conclude(dataPhase, finalReply, code);
    if (moreThanAnnounced) {
        TFailure failure = FailureOf(TFailureKind::MoreThanAnnounced);
        failure.Bytes = received;
        failure.OtherBytes = announced;
        FailureProtocol(failure, code);
    }
    if (FRemoteSizeKnown && local != FRemoteFileSize) {
        TFailure failure = FailureOf(TFailureKind::LocalShorter);
        failure.Bytes = local;
        failure.OtherBytes = FRemoteFileSize;
        FailureProtocol(failure, code);
    }
    return true;
}

std::optional<std::int64_t> TNMFTP::AskRemoteSize(const std::string& remoteName) {
    ReportCommand("SIZE " + remoteName);
    return SizeOf(Command("SIZE " + remoteName));
}

// --- the transfers ---

void TNMFTP::Upload(const std::string& localPath, const std::string& remoteName) {
    Store(localPath, remoteName, 0);
}

void TNMFTP::UploadRestore(const std::string& localPath, const std::string& remoteName,
                           std::int64_t offset) {
    Store(localPath, remoteName, offset);
}

void TNMFTP::Store(const std::string& localPath, const std::string& remoteName,
                   std::int64_t offset) {
    TRunningMark running(*this);
    bool completed = false;
    FLastStore = TStoreRecord{false, offset};
    OfferToFailureHandler(CmdTransfer, [&] {
        const std::string remote = remoteName.empty() ? ExtractFileName(localPath) : remoteName;
        RequireCommandArgument(remote);
        completed = RunTransferInEitherMode(true, false, [&] {
            // Open and readable before anything goes out: STOR empties the server's file.
            TFileStream source(localPath, TFileMode::OpenSource);
            BytesTotal = source.IsRegular() ? source.Size() : 0;
            if (offset > 0) {
                if (!source.IsRegular() || offset > source.Size())
                    throw EFOpenError(FileFailure(TFailureKind::FileNotRegular, localPath));
                if (offset == source.Size()) {
                    // Nothing is left to send (a try whose final reply was lost): the server's
                    // copy is proven as a sent one is, and no data connection is made.
                    ReportStatus(1, "The server holds the whole file already");
                    CheckStoredSize(remote, offset);
                    VerifyTransfer(remote, localPath, offset, CmdTransfer);
                    return true;
                }
                source.Seek(offset);
            }
            MoveData([&] { DataSocket->AwaitReadable(source); }, TAwaited::LocalSource, localPath);
            if (OnPacketSent)
                DataSocket->OnPacketSent = OnPacketSent;
            std::optional<TReply> passive;
            PreambleAndPassive(CmdTransfer, Verify != TVerifyMode::VmOff, {}, passive);
            OpenDataChannel(CmdTransfer, passive);
            std::string store = "STOR ";
            if (offset > 0) {
                // Servers that refuse REST before STOR mostly take APPE, which means the same
                // once the remote file is known to hold exactly `offset` bytes.
                ReportCommand("REST " + std::to_string(offset));
                if (Command("REST " + std::to_string(offset)).Number != 350)
                    store = "APPE ";
            }
            FSendOffset = offset;
            ReportCommand(store + (remoteName.empty() ? localPath : remoteName));
            const TReply reply = TransferCommand(store + remote);
            if (reply.Number == 425)
                DataConnectionFailed(ReplyFailure(TFailureKind::ServerReply, reply.First),
                                     CmdTransfer);
            if (ReplyClass(reply.Number) != 1) {
                if (OnUnSupportedFunction && reply.Number >= 500 && reply.Number <= 502)
                    OnUnSupportedFunction(CmdTransfer);
                FailureProtocol(reply.First, CmdTransfer);
            }
            FLastStore.Accepted = true;
            if (!Passive)
                AcceptDataConnection(CmdTransfer);
            SecureDataConnection();
            // The file's last bytes and the TLS end go out at once, not behind the server's
            // delayed acknowledgement of what went before (milliseconds a file in a tree).
            plat::SetNoDelay(DataSocket->SocketHandle);
            if (OnTransactionStart)
                OnTransactionStart(this);
            const bool dataPhase = !Canceled && !TimedOut;
            if (dataPhase)
                SendData(source);
            if (OnTransactionStop)
                OnTransactionStop(this);
            // Close at once while the system still delivers what is queued.
            plat::SetLinger(DataSocket->SocketHandle, 0, 0);
            DataSocket->RequestCloseSocket();
            Conclude(dataPhase, ReadFinalReply(reply), CmdTransfer);
            const std::int64_t sent = offset + DataSocket->BytesSent;
            CheckStoredSize(remote, sent);
            if (source.IsRegular())
                VerifyTransfer(remote, localPath, sent, CmdTransfer);
            else
                CannotVerify(FailureOf(TFailureKind::SourceNotRereadable), CmdTransfer);
            return true;
        });
    });
    // Outside the failure handler: what the success handler does (a QUIT) never turns the
    // transfer into a failure.
    if (completed && OnSuccess)
        OnSuccess(CmdTransfer);
}

void TNMFTP::CheckStoredSize(const std::string& remote, std::int64_t sent) {
    // A server may answer 226 for a file it kept only part of.
    std::optional<TReply> passive;
    std::optional<std::int64_t> stored;
    // The next send's PASV goes along, unless a checksum command would come between.
    if (SendFollows && Passive && !ChecksumFollows(remote)) {
        stored =
            SizeOf(PreambleAndPassive(CmdTransfer, false, {"SIZE " + remote}, passive).front());
    } else {
        stored = AskRemoteSize(remote);
    }
    if (stored && *stored != sent) {
        TFailure failure = FailureOf(TFailureKind::ServerHoldsOther);
        failure.File = remote;
        failure.Bytes = *stored;
        failure.OtherBytes = sent;
        FailureProtocol(failure, CmdTransfer);
    }
    // Serves the next send, unless another command goes out before it.
    FEarlyPassive = std::move(passive);
}

void TNMFTP::SendData(TFileStream& source) {
    // On every way out: a broken send's part is what a new try may continue.
    struct TRecordEnd {
        TNMFTP& client;
        ~TRecordEnd() {
            if (client.DataSocket != nullptr)
                client.FLastStore.End = client.FSendOffset + client.DataSocket->BytesSent;
        }
    } recordEnd{*this};
    try {
        MoveData([&] { DataSocket->SendStream(source); }, TAwaited::ServerTakingData);
        // Only now may the server see a clean end: before, it would keep a truncated file.
        MoveData([&] { DataSocket->FinishSending(); }, TAwaited::ServerTakingEnd);
    } catch (const EAbortError&) {
        throw;
    } catch (const ESockError&) {
        // A server that fails an upload drops the data connection and says why on the control
        // connection: its words are the better message.
        DataSocket->ResetSocket();
        std::optional<TReply> reply;
        try {
            TTimeOutAtMost brief(*this, BriefReplyMs);
            reply = ReadFinalReply(TReply{});
        } catch (const Exception&) {
        }
        if (reply && ReplyClass(reply->Number) != 2)
            throw FTPException(ReplyFailure(TFailureKind::ServerReply, reply->First));
        throw; // a reset is a failure even when a 226 follows
    }
}

void TNMFTP::Download(const std::string& remoteName, const std::string& localName) {
    TRunningMark running(*this);
    bool completed = false;
    OfferToFailureHandler(CmdTransfer, [&] {
        RequireCommandArgument(remoteName);
        const std::string& local = localName.empty() ? remoteName : localName;
        // A device, a FIFO or standard output is opened first: a FIFO without its reader fails
        // before anything is asked of the server.
        std::optional<TFileStream> straight;
        if (WritesStraightThrough(local))
            straight.emplace(local, TFileMode::WriteThrough);
        else
            RefuseIrregularFile(local);
        completed = RunTransferInEitherMode(true, true, [&] {
            if (OnPacketRecvd)
                DataSocket->OnPacketRecvd = OnPacketRecvd;
            // The size the file must arrive with, even where the 150 reply states none.
            std::optional<TReply> passive;
            const std::vector<TReply> sized = PreambleAndPassive(
                CmdTransfer, Verify != TVerifyMode::VmOff, SizeCommands(remoteName), passive);
            TakeRemoteFileTime(sized);
            if (const std::optional<std::int64_t> size = SizeOf(sized.front())) {
                FRemoteFileSize = *size;
                FRemoteSizeKnown = true;
            }
            FLocalName = local;
            OpenDataChannel(CmdTransfer, passive);
            ReportCommand("RETR " + remoteName);
            BytesTotal = 0;
            const TReply reply = DataCommand("RETR " + remoteName, CmdTransfer);
            ReceiveFile(reply, CmdTransfer, [&] {
                if (straight)
                    DataSocket->CaptureStream(*straight);
                else
                    DataSocket->CaptureFile(local);
            });
            if (straight)
                CannotVerify(FailureOf(TFailureKind::TargetNotRereadable), CmdTransfer);
            else
                VerifyTransfer(remoteName, local, FReceived, CmdTransfer);
            return true;
        });
    });
    if (completed && OnSuccess)
        OnSuccess(CmdTransfer);
}

void TNMFTP::DownloadRestore(const std::string& remoteName, const std::string& localName) {
    TRunningMark running(*this);
    RequireCommandArgument(remoteName);
    const std::string local = localName.empty() ? remoteName : localName;
    const std::int64_t offset = ResumeOffset(local); // before anything is sent
    const bool completed = RunTransferInEitherMode(false, true, [&] {
        if (OnPacketRecvd)
            DataSocket->OnPacketRecvd = OnPacketRecvd;
        const std::vector<TReply> sized =
            Preamble(CmdRestore, Verify != TVerifyMode::VmOff, SizeCommands(remoteName));
        TakeRemoteFileTime(sized);
        FRestartOffset = offset;
        const std::optional<std::int64_t> remoteSize = SizeOf(sized.front());
        if (remoteSize) {
            FRemoteFileSize = *remoteSize;
            FRemoteSizeKnown = true;
            if (offset > *remoteSize) {
                TFailure failure = FileFailure(TFailureKind::LocalLarger, local);
                failure.Bytes = offset;
                failure.OtherBytes = *remoteSize;
                FailureProtocol(failure, CmdRestore);
            }
        }
        const TResumeDecision decision =
            DecideResume(remoteName, local, offset, remoteSize && offset == *remoteSize);
        if (decision == TResumeDecision::Complete)
            return true;
        const bool anew = decision == TResumeDecision::Anew;
        OpenDataChannel(CmdRestore);
        BytesTotal = 0;
        if (anew) {
            FRestartOffset = 0;
            ReportCommand("RETR " + remoteName);
        } else {
            ReportCommand("REST RETR " + remoteName);
            // Anything but 350 may bring the whole file: appending it would corrupt ours.
            const TReply rest = Command("REST " + std::to_string(offset));
            if (rest.Number != 350)
                FailureProtocol(rest.First, CmdRestore);
        }
        FLocalName = local;
        const TReply reply = DataCommand("RETR " + remoteName, CmdRestore);
        ReceiveFile(reply, CmdRestore, [&] {
            if (anew)
                DataSocket->CaptureFile(local);
            else
                DataSocket->AppendFile(local);
        });
        VerifyTransfer(remoteName, local, FRestartOffset + FReceived, CmdRestore);
        return true;
    });
    if (completed && OnSuccess)
        OnSuccess(CmdRestore);
}

void TNMFTP::RefuseIrregularFile(const std::string& local) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(local, error);
    // Opening a FIFO or a device could block, or write into what is no file at all.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw EFOpenError(FileFailure(TFailureKind::FileNotRegular, local));
}

std::int64_t TNMFTP::ResumeOffset(const std::string& local) {
    RefuseIrregularFile(local);
    std::error_code error;
    if (!std::filesystem::exists(local, error))
        throw EFOpenError(FileFailure(TFailureKind::FileToResumeMissing, local));
    TFileStream file(local, TFileMode::OpenRead);
    return file.Size();
}

std::int64_t TNMFTP::ParseTransferSize(const std::string& line) const {
    return AnnouncedTransferSize(line);
}

std::int64_t TNMFTP::BytesSent() const {
    return DataSocket != nullptr ? FSendOffset + DataSocket->BytesTaken() : 0;
}

std::int64_t TNMFTP::RemoteFileSize() const {
    return FReceiving ? FRemoteFileSize : 0;
}

std::int64_t TNMFTP::LocalFileBytes() const {
    if (!FReceiving)
        return 0;
    return FRestartOffset +
           (DataSocket != nullptr && !FDataTaken ? DataSocket->BytesRecvd : FReceived);
}
