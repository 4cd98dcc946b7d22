// TNMFTP checks against the server's own checksum: FEAT once per login, HASH (with RANG for a
// file's first bytes) or an X command, and the local digest computed while the server computes
// its own, a chunk at a time inside the wait for its answer.
#include "FileStream.h"
#include "NMFtp.h"

#include <vector>

namespace {

// The local side of a check: a file's first bytes (or all of it) through a digest, one chunk
// per step. A read error ends the steps and is raised by Finish.
class TFileDigest {
public:
    TFileDigest(const std::string& path, plat::DigestKind kind, std::int64_t size)
        : FFile(path, TFileMode::OpenRead), FDigest(kind), FLeft(size), FChunk(ChunkBytes) {}

    // One chunk; whether more remains.
    bool Step() {
        if (FLeft == 0 || FFailed)
            return false;
        try {
            const std::int64_t got =
                FFile.ReadSome(FChunk.data(), std::min<std::int64_t>(FLeft, ChunkBytes));
            if (got <= 0) {
                FError = FileFailure(TFailureKind::FileShortOfCheckedSize, FFile.FileName());
                FError.Bytes = FLeft;
                FFailed = true;
                return false;
            }
            FDigest.Update(FChunk.data(), std::size_t(got));
            FLeft -= got;
        } catch (const Exception& e) {
            FError = e.Failure;
            FFailed = true;
        }
        return FLeft > 0 && !FFailed;
    }

    std::string Finish() {
        while (Step()) {
        }
        if (FFailed)
            throw Exception(FError);
        return FDigest.HexFinal();
    }

private:
    static constexpr std::int64_t ChunkBytes = 1 << 20; // a few milliseconds of hashing at most
    TFileStream FFile;
    plat::Digest FDigest;
    std::int64_t FLeft;
    TFailure FError;
    bool FFailed = false;
    std::vector<char> FChunk;
};

// Sets the socket's idle work for the life of a wait.
class TIdleWork {
public:
    TIdleWork(TPowersock& socket, std::function<bool()> work) : FSocket(socket) {
        FSocket.IdleWork = std::move(work);
    }
    ~TIdleWork() { FSocket.IdleWork = nullptr; }
    TIdleWork(const TIdleWork&) = delete;
    TIdleWork& operator=(const TIdleWork&) = delete;

private:
    TPowersock& FSocket;
};

// Servers read the whole file before they answer: for the life of that wait, TimeOut grows
// with the file (32 MB a second, a slow disk's pace). No limit stays no limit.
class TLongerTimeOut {
public:
    TLongerTimeOut(TPowersock& socket, std::int64_t size)
        : FSocket(socket), FSaved(socket.TimeOut) {
        if (FSaved > 0)
            FSocket.TimeOut = std::int32_t(
                std::min<std::int64_t>(std::int64_t(FSaved) + size / 32000, INT32_MAX));
    }
    ~TLongerTimeOut() { FSocket.TimeOut = FSaved; }
    TLongerTimeOut(const TLongerTimeOut&) = delete;
    TLongerTimeOut& operator=(const TLongerTimeOut&) = delete;

private:
    TPowersock& FSocket;
    std::int32_t FSaved;
};

// A whole-file answer for another length than the bytes moved.
struct TOtherLength {
    TFailure failure;
};

bool PlainName(const std::string& name) {
    return name.find_first_of(" \t") == std::string::npos;
}

} // namespace

void TNMFTP::ResetRange() {
    // A range left in force would hold for the next RETR too: a resume would then append the
    // wrong bytes. A server that will not drop it gets no RETR on this connection.
    const TReply reply = Command("RANG 1 0");
    if (ReplyClass(reply.Number) != 2 && ReplyClass(reply.Number) != 3)
        throw ERangeNotReset(
            ReplyFailure(TFailureKind::RangeNotReset, PrintableText(WithoutLineEnd(reply.First))));
}

const TFtpFeatures& TNMFTP::ServerFeatures() {
    if (!FFeatures)
        TakeFeatures(Command("FEAT"));
    return *FFeatures;
}

void TNMFTP::TakeFeatures(const TReply& reply) {
    // A server that does not know FEAT offers nothing beyond the basic commands.
    FFeatures = reply.Number == 211 ? ParseFeatures(reply.Lines) : TFtpFeatures{};
}

std::optional<std::string> TNMFTP::AskChecksum(const TChecksumMethod& method,
                                               const std::string& remote, const std::string& local,
                                               std::int64_t size, bool whole,
                                               std::string& localDigest, TFailure& reason) {
    TFtpFeatures& features = *FFeatures;
    if (method.ViaHash && features.HashSelected != method.Algorithm) {
        const TReply chosen = Command("OPTS HASH " + method.Algorithm);
        if (ReplyClass(chosen.Number) != 2) {
            reason = ReplyFailure(TFailureKind::ChecksumOptionRefused,
                                  PrintableText(WithoutLineEnd(chosen.First)));
            reason.Algorithm = method.Algorithm;
            return std::nullopt;
        }
        features.HashSelected = method.Algorithm;
    }
    std::string command = method.ViaHash ? "HASH " + remote : method.XCommand + " " + remote;
    if (!whole && !method.ViaHash)
        command += " 0 " + std::to_string(size); // start, and the offset behind the end
    // Opened before a range is set: nothing may fail between RANG and its reset.
    TFileDigest digest(local, method.Kind, size);
    bool rangeSet = false;
    if (!whole && method.ViaHash) {
        const TReply range = Command("RANG 0 " + std::to_string(size - 1));
        // Any answer but a refusal may have set it.
        rangeSet = ReplyClass(range.Number) == 2 || ReplyClass(range.Number) == 3;
        if (range.Number != 350) {
            if (rangeSet)
                ResetRange();
            reason = ReplyFailure(TFailureKind::RangeRefused,
                                  PrintableText(WithoutLineEnd(range.First)));
            return std::nullopt;
        }
    }
    TReply reply;
    try {
        TIdleWork idle(*this, [&digest] { return digest.Step(); });
        TLongerTimeOut longer(*this, size);
        TAwaiting awaiting(*this, TAwaited::Checksum);
        reply = Command(command);
    } catch (...) {
        if (rangeSet && Connected)
            ResetRange(); // before anything else can be sent
        throw;
    }
    if (rangeSet)
        ResetRange();
    // A server quicker than the local disk: the rest of the digest, the window kept alive.
    while (digest.Step()) {
        Pump();
        if (Canceled)
            throw EAbortError(FailureOf(TFailureKind::TransferCanceled));
    }
    localDigest = digest.Finish();

    const std::string answer = PrintableText(WithoutLineEnd(reply.Last));
    if (ReplyClass(reply.Number) != 2) {
        reason = ReplyFailure(TFailureKind::ChecksumNotAnswered, answer);
        reason.Command = command.substr(0, command.find(' '));
        return std::nullopt;
    }
    std::string hex;
    if (method.ViaHash) {
        const std::optional<THashReply> parsed = ParseHashReply(reply.Last);
        if (!parsed) {
            reason = ReplyFailure(TFailureKind::ChecksumMalformed, answer);
            reason.Command = "HASH";
            return std::nullopt;
        }
        if (parsed->Algorithm != method.Algorithm) {
            reason = ReplyFailure(TFailureKind::ChecksumOtherAlgorithm, answer);
            reason.Detail = PrintableText(parsed->Algorithm);
            reason.Algorithm = method.Algorithm;
            return std::nullopt;
        }
        if (!RangeCovers(parsed->Start, parsed->End, size)) {
            reason = FailureOf(TFailureKind::ChecksumOtherRange);
            reason.FirstByte = parsed->Start;
            reason.LastByte = parsed->End;
            reason.Bytes = size;
            // A whole file's checksum over another length: the server's file is not the one
            // that was moved, whatever its digest.
            if (whole) {
                TFailure other = reason;
                other.Kind = TFailureKind::ChecksumOtherLength;
                other.Algorithm = method.Algorithm;
                other.File = remote;
                throw TOtherLength{other};
            }
            return std::nullopt;
        }
        if (!SameRemoteName(remote, parsed->Name)) {
            reason = ReplyFailure(TFailureKind::ChecksumOtherFile, answer);
            return std::nullopt;
        }
        hex = parsed->Hex;
    } else {
        const std::optional<std::string> parsed = ParseXReply(reply.Last);
        if (!parsed) {
            reason = ReplyFailure(TFailureKind::ChecksumMalformed, answer);
            reason.Command = method.XCommand;
            return std::nullopt;
        }
        hex = *parsed;
    }
    if (!DigestFits(method.Kind, hex)) {
        reason = ReplyFailure(TFailureKind::ChecksumWrongLength, answer);
        reason.Algorithm = method.Algorithm;
        return std::nullopt;
    }
    return hex;
}

std::optional<bool> TNMFTP::MatchesServer(const std::string& remote, const std::string& local,
                                          std::int64_t size, bool whole, TCmdType code,
                                          TChecksumReport& report, std::string& serverDigest) {
    auto because = [&report](const TFailure& why) {
        report.Why = why;
        report.Reason = EnglishText(why);
    };
    try {
        const TFtpFeatures& features = ServerFeatures();
        std::optional<TChecksumMethod> method = ChooseChecksum(features, !whole, PlainName(remote));
        if (!method) {
            because(FailureOf(whole ? TFailureKind::ChecksumNotOffered
                                    : TFailureKind::PartialChecksumNotOffered));
            return std::nullopt;
        }
        std::string localDigest;
        TFailure why;
        std::optional<std::string> server =
            AskChecksum(*method, remote, local, size, whole, localDigest, why);
        if (!server && method->ViaHash) {
            // HASH refused or answered for another range: an X command may still do.
            if (const std::optional<TChecksumMethod> x =
                    ChooseXCommand(features, PlainName(remote))) {
                method = x;
                server = AskChecksum(*method, remote, local, size, whole, localDigest, why);
            }
        }
        if (!server) {
            because(why);
            return std::nullopt;
        }
        report.Algorithm = method->Algorithm;
        report.Digest = localDigest;
        serverDigest = *server;
        return *server == localDigest;
    } catch (const EDestroyedError&) {
        throw;
    } catch (const TOtherLength& other) {
        report.Algorithm = other.failure.Algorithm;
        because(other.failure);
        serverDigest.clear(); // no digest to compare: the lengths differ already
        return false;
    } catch (const ERangeNotReset& e) {
        FailureProtocol(e.Failure, code);
    } catch (const EAbortError&) {
        if (Canceled && !TimedOut)
            throw; // the user broke it off
        because(FailureOf(TFailureKind::ChecksumNotInTime));
    } catch (const Exception& e) {
        because(e.Failure);
    } catch (const std::exception& e) {
        because(DetailFailure(TFailureKind::Internal, PrintableText(e.what())));
    }
    return std::nullopt;
}

void TNMFTP::VerifyTransfer(const std::string& remote, const std::string& local,
                            std::int64_t localSize, TCmdType code) {
    if (Verify == TVerifyMode::VmOff)
        return;
    TChecksumReport report;
    std::string server;
    const std::optional<bool> same =
        MatchesServer(remote, local, localSize, true, code, report, server);
    if (same && !*same) {
        if (server.empty())
            FailureProtocol(report.Why, code);
        TFailure differs = FailureOf(TFailureKind::ChecksumDiffers);
        differs.Algorithm = report.Algorithm;
        differs.LocalDigest = report.Digest;
        differs.ServerDigest = server;
        differs.File = remote;
        FailureProtocol(differs, code);
    }
    if (!same) {
        CannotVerify(report.Why, code);
        return;
    }
    ReportMatch(report);
}

bool TNMFTP::ChecksumFollows(const std::string& remote) const {
    return Verify != TVerifyMode::VmOff && FFeatures &&
           ChooseChecksum(*FFeatures, false, PlainName(remote));
}

void TNMFTP::ReportMatch(TChecksumReport& report) {
    report.Checked = true;
    ReportStatus(1, report.Algorithm + " checksum matches: " + report.Digest);
    Fire(OnChecksum, report);
}

TLocalMatch TNMFTP::CompareLocalFile(const std::string& remote, const std::string& local) {
    TRunningMark running(*this);
    TQuietFailures quiet(*this);
    RequireCommandArgument(remote);
    CheckConnection();
    FProof.reset();
    RefuseIrregularFile(local);
    TFileIdentity identity;
    std::int64_t size = 0;
    {
        TFileStream file(local, TFileMode::OpenRead);
        identity = file.Identity();
        size = file.Size();
    }
    // TYPE I first: some servers answer SIZE in binary mode only.
    const TReply sized = Preamble(CmdRestore, true, {"SIZE " + remote}).front();
    // No such file (or none that can be received): the receive would fail on it, and the local
    // file is nothing of it.
    if (sized.Number == 550)
        throw FTPException(ReplyFailure(TFailureKind::ServerReply, sized.First));
    const std::optional<std::int64_t> remoteSize = SizeOf(sized);
    if (remoteSize && size > *remoteSize)
        return TLocalMatch::Differs;
    const bool whole = remoteSize && size == *remoteSize;
    TProof proof{remote, identity, size, {}};
    if (!remoteSize && size == 0)
        return TLocalMatch::Unknown; // perhaps no such file at all
    if (size > 0 || whole) {
        std::string server;
        const std::optional<bool> same =
            MatchesServer(remote, local, size, whole, CmdRestore, proof.Report, server);
        if (!same)
            return TLocalMatch::Unknown;
        if (!*same)
            return TLocalMatch::Differs;
    }
    FProof = proof;
    return whole ? TLocalMatch::Whole : TLocalMatch::Beginning;
}

TNMFTP::TRemotePart TNMFTP::CompareRemoteFile(const std::string& remote, const std::string& local,
                                              bool sendNext) {
    TRunningMark running(*this);
    TQuietFailures quiet(*this);
    RequireCommandArgument(remote);
    CheckConnection();
    std::int64_t size = 0;
    {
        TFileStream file(local, TFileMode::OpenRead);
        size = file.Size();
    }
    std::optional<TReply> passive;
    const TReply sized =
        (sendNext ? PreambleAndPassive(CmdTransfer, true, {"SIZE " + remote}, passive)
                  : Preamble(CmdTransfer, true, {"SIZE " + remote}))
            .front();
    // Serves the send that follows, unless a checksum command goes out before it.
    FEarlyPassive = std::move(passive);
    TRemotePart part;
    const std::optional<std::int64_t> remoteSize = SizeOf(sized);
    if (!remoteSize) // no such file, or a server that does not tell: nothing to continue
        return part;
    part.Size = *remoteSize;
    if (part.Size > size) {
        part.Match = TLocalMatch::Differs;
        return part;
    }
    if (part.Size == 0)
        return part;
    // The remote file whole against as many of the local file's first bytes.
    TChecksumReport report;
    std::string server;
    const std::optional<bool> same =
        MatchesServer(remote, local, part.Size, true, CmdTransfer, report, server);
    if (same)
        part.Match = !*same              ? TLocalMatch::Differs
                     : part.Size == size ? TLocalMatch::Whole
                                         : TLocalMatch::Beginning;
    return part;
}

bool TNMFTP::ProvenBefore(const std::string& remote, const std::string& local, std::int64_t size,
                          TChecksumReport& report) {
    std::optional<TProof> proof;
    proof.swap(FProof); // good for one resume only
    if (!proof || proof->Remote != remote || proof->Size != size)
        return false;
    try {
        TFileStream file(local, TFileMode::OpenRead);
        if (file.Identity() != proof->File || file.Size() != size)
            return false;
    } catch (const Exception&) {
        return false;
    }
    report = proof->Report;
    return true;
}

TNMFTP::TResumeDecision TNMFTP::DecideResume(const std::string& remote, const std::string& local,
                                             std::int64_t offset, bool complete) {
    // Continued only when the local part is the remote file's beginning: a file replaced on
    // the server since would otherwise end up mixed.
    TChecksumReport check;
    std::optional<bool> same;
    if (ProvenBefore(remote, local, offset, check)) {
        if (!check.Algorithm.empty())
            same = true;
    } else if (Verify != TVerifyMode::VmOff && (offset > 0 || complete)) {
        std::string server;
        same = MatchesServer(remote, local, offset, complete, CmdRestore, check, server);
        if (same && !*same) {
            const std::string why = "The local " + std::to_string(offset) + " bytes of " + local +
                                    " differ from the remote file's (" + check.Algorithm +
                                    "): receiving it whole";
            ReportStatus(1, why);
            Fire(OnResumeRestarted, why);
            return TResumeDecision::Anew;
        }
    }
    if (!complete)
        return TResumeDecision::Continue;
    ReportStatus(1, "The local file is complete already");
    if (same)
        ReportMatch(check);
    else
        CannotVerify(check.Why, CmdRestore);
    return TResumeDecision::Complete;
}

void TNMFTP::CannotVerify(const TFailure& reason, TCmdType code) {
    if (Verify == TVerifyMode::VmOff)
        return;
    const TFailure failure = BecauseOf(TFailureKind::NotVerified, reason);
    if (Verify == TVerifyMode::VmRequire)
        FailureProtocol(failure, code);
    ReportStatus(1, EnglishText(failure));
    TChecksumReport report;
    report.Why = reason;
    report.Reason = EnglishText(reason);
    Fire(OnChecksum, report);
}
