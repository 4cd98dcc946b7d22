// Unit NMFtp: TNMFTP, the FTP client component.
//
// The inherited socket is the control connection. Connect logs in and fires the client's own
// OnConnect; each transfer (Upload, Download, DownloadRestore) opens a data connection on a
// DataSocket of its own, owned by the client and destroyed on every way out of the transfer.
// Every wait ends: a reply on the control connection ends by TimeOut (when above 0) or by Abort,
// which also cancels the DataSocket; QUIT's reply is awaited only briefly. Replies are read
// whole, by the protocol's multi-line rule.
#pragma once

#include "CriticalSection.h"
#include "FileStream.h"
#include "FtpChecksum.h"
#include "FtpListing.h"
#include "FtpReply.h"
#include "Psock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class TFirewallType : std::uint8_t { FTUser = 0, FtOpen = 1, FtSite = 2 };

// The transfer-type code passed as Trans_Type.
using TCmdType = int;
constexpr TCmdType CmdTransfer = 9; // Upload and Download
constexpr TCmdType CmdRestore = 8;  // DownloadRestore

// How the client protects its connections.
enum class TFtpSecurity : std::uint8_t {
    FsNone,                // plain FTP
    FsExplicitIfAvailable, // AUTH TLS after the greeting; in the clear when the server refuses
    FsExplicitRequired,    // AUTH TLS, or no login at all
    FsImplicit             // TLS from the first byte (usually port 990)
};

// Asked when a server's certificate does not verify (Reason says why); setting Accept lets
// the connection go on.
using TCertificateEvent = std::function<void(const plat::TlsCertificateInfo& Certificate,
                                             const std::string& Reason, bool& Accept)>;

// What is about to go out unencrypted: a login other than the anonymous one, or the data of
// every transfer (the server refused PROT P).
enum class TPlainTextRisk : std::uint8_t { Login, Data };
// Asked before it goes; clearing Proceed ends the connection with nothing more sent.
using TPlainTextEvent = std::function<void(TPlainTextRisk Risk, bool& Proceed)>;

// The outcome of a check that did not fail: a match (Checked, with the algorithm and the
// digest both sides agree on) or, with VmAuto, why the file could not be checked.
struct TChecksumReport {
    bool Checked = false;
    std::string Algorithm; // "SHA-256"
    std::string Digest;    // lower-case hex
    std::string Reason;    // when not checked
    TFailure Why;          // the same as a kind and its facts
};
using TChecksumEvent = std::function<void(const TChecksumReport& Report)>;

using TFailureEvent = std::function<void(bool& Handled, TCmdType Trans_Type)>;
using TSuccessEvent = std::function<void(TCmdType Trans_Type)>;
using TUnsupportedEvent = std::function<void(TCmdType Trans_Type)>;
using TNMListItem = std::function<void(const std::string& Listing)>;

// A refused FTP reply; the message is the reply's first line as read, line end included
// ("Connection closed before the final reply" when a transfer's final reply never came).
class FTPException : public Exception {
public:
    using Exception::Exception;
};

// A byte range (RANG) the server would not drop: no RETR may follow on that connection.
class ERangeNotReset : public FTPException {
public:
    using FTPException::FTPException;
};

// A server's certificate that is not trusted (the connection was closed).
class ECertificateError : public ESockError {
public:
    using ESockError::ESockError;
};

// Anonymous logins ("anonymous", "ftp") carry no secret worth encrypting.
bool IsAnonymousUser(const std::string& user);

// What a local file is to a remote one, as the server's size and checksum show it.
enum class TLocalMatch : std::uint8_t {
    Beginning, // its bytes are the remote file's first ones
    Whole,     // it is the remote file
    Differs,   // longer than the remote file, or other bytes
    Unknown    // the server cannot tell
};

class TNMFTP : public TPowersock {
public:
    explicit TNMFTP(TComponent* AOwner);
    ~TNMFTP() override;

    TRTLCriticalSection TransferLock;
    std::string UserID;
    std::string Password;
    bool Passive = false;
    TPowersock* DataSocket = nullptr; // owned, only during a transfer
    TNotifyEvent OnTransactionStart;
    TNotifyEvent OnTransactionStop;
    TSuccessEvent OnSuccess;
    TFailureEvent OnFailure;
    THandlerEvent OnAuthenticationNeeded;
    THandlerEvent OnAuthenticationFailed;
    TNMListItem OnListItem;
    TNotifyEvent OnConnect; // fired after the login; hides the socket layer's event
    TUnsupportedEvent OnUnSupportedFunction;
    std::int32_t Vendor = 2411;
    bool ParseList = false;
    TFirewallType FirewallType = TFirewallType::FTUser;
    std::string FWUserID;
    std::string FWPassword;
    bool FWAuthenticate = false;
    // Encryption. A certificate is trusted when it verifies against the system's store (and
    // TlsCaFile) and the host, or is exactly TlsPinSha256 when that is set (nothing else is
    // then), or when TlsInsecure is set, or when OnCertificateUntrusted accepts it.
    TFtpSecurity Security = TFtpSecurity::FsNone;
    std::string TlsCaFile;
    std::string TlsPinSha256;
    bool TlsInsecure = false;
    TCertificateEvent OnCertificateUntrusted;
    TPlainTextEvent OnPlainText;
    // When a data connection cannot be set up in the chosen mode (PORT or EPRT refused, 425,
    // no connection within TimeOut; PASV and EPSV refused or unreachable), the transfer is
    // tried once more in the other mode on the same login, which then stays in force until
    // the next Connect. OnDataModeFallback says so, with the reason.
    bool DataModeFallback = false;
    std::function<void(bool NowPassive, const std::string& Reason)> OnDataModeFallback;
    // Reports each command as it goes out (a password as "PASS ****") in place of the status
    // texts that announce some of them ("REST RETR name").
    bool ReportCommandsSent = false;
    // Commands go out one at a time, each after the last one's reply, instead of together.
    // Set by the client itself when a server answered the first of several commands sent
    // together and never the next (it drops the rest of a read): that login is lost to the
    // time-out, the following ones work, slower.
    bool OneCommandAtATime = false;
    // After each completed transfer, the whole file's checksum is asked of the server and
    // compared with the local file's: a difference is a failure, a match or a file that could
    // not be checked is told through OnChecksum. Before a resumed receive, where the server
    // can hash the remote file's first bytes, the local part is compared with them; a different
    // file is then received whole, anew, and OnResumeRestarted says why.
    TVerifyMode Verify = TVerifyMode::VmOff;
    TChecksumEvent OnChecksum;
    std::function<void(const std::string& Reason)> OnResumeRestarted;
    // What the server offers (FEAT, read once per login, at its first use); nothing before a
    // login.
    const TFtpFeatures& ServerFeatures();

    void Connect() override;
    void Disconnect() override;
    std::string Transaction(const std::string& command) override;
    void Abort() override;
    void ReadRemainingReply(std::string line);

    void Upload(const std::string& localPath, const std::string& remoteName);
    // Sends what follows the first `offset` bytes of `localPath` behind the remote file's
    // `offset` bytes: REST and STOR, or APPE where the server refuses REST. The size and the
    // checksum are then checked over the whole file. BytesSent counts the offset in. An offset
    // that is the whole file sends nothing: the server's copy is only checked.
    void UploadRestore(const std::string& localPath, const std::string& remoteName,
                       std::int64_t offset);
    // What the server holds of `remote` that `local` could continue: its size (0 when there
    // is no such file) and whether the server shows it is the local file's beginning
    // (Beginning), all of it (Whole), something else (Differs) or cannot tell (Unknown).
    struct TRemotePart {
        std::int64_t Size = 0;
        TLocalMatch Match = TLocalMatch::Unknown;
    };
    // `sendNext`: the caller sends the file next, so its passive data connection is asked for
    // in the same round trip (used by the next transfer if no other command goes first).
    TRemotePart CompareRemoteFile(const std::string& remote, const std::string& local,
                                  bool sendNext = false);
    // What the last Upload or UploadRestore got to: whether the server accepted its STOR or
    // APPE, and the end of what went out from the file (offset included). A new try may take
    // the server's copy for its own part only through this.
    struct TStoreRecord {
        bool Accepted = false;
        std::int64_t End = 0;
    };
    const TStoreRecord& LastStore() const { return FLastStore; }
    // A local name that is a character device, a FIFO or "-" (standard output) is written
    // straight through; it cannot be read again, so the checksum check cannot be made.
    void Download(const std::string& remoteName, const std::string& localName);
    void DownloadRestore(const std::string& remoteName, const std::string& localName);
    // Lists a remote folder ("" for the current one) over a data connection of its own, with
    // the login, data-connection rules, TLS and time-outs of a transfer: MLSD where the server
    // offers it, else LIST. OnListItem gets each line as it comes, without its line end; with
    // ParseList, OnListEntry gets it read as well. A failure is raised; OnSuccess and
    // OnFailure, which tell of transfers, are not fired. A listing longer than MaxListingBytes
    // fails, so one that never ends cannot hold the caller.
    void List(const std::string& folder);
    // What the local file `local` is to the remote file `remote`, asked of the server (SIZE,
    // then its checksum of the local file's length). Needs a login; a failure is raised and no
    // failure event is fired. A proof holds for the next DownloadRestore of that same file
    // (renamed or not, unchanged), which then does not ask again.
    TLocalMatch CompareLocalFile(const std::string& remote, const std::string& local);
    std::function<void(const TListEntry& Entry)> OnListEntry;
    // Makes the remote folder `path` (MKD); a refusal is raised with the server's reply.
    void MakeFolder(const std::string& path);
    // When `remote` was last changed, as the server tells it (MDTM, UTC); none where it does
    // not. Needs a login.
    std::optional<TListTime> ModifiedTime(const std::string& remote);
    // The answer to SIZE, none when the server gives none. Needs a login.
    std::optional<std::int64_t> AskRemoteSize(const std::string& remoteName);
    // A receive asks for the remote file's time as well (MDTM, sent along with its SIZE: no
    // round trip of its own); RemoteFileTime holds it afterwards, none where the server did not
    // tell.
    bool AskRemoteFileTime = false;
    // Another send follows this one on the login (a tree): in passive mode its PASV goes with
    // the check of this one's stored size, in the same round trip.
    bool SendFollows = false;
    const std::optional<TListTime>& RemoteFileTime() const { return FRemoteFileTime; }
    std::int64_t MaxListingBytes = std::int64_t(256) << 20;

    // Why the last failure reported through OnFailure happened (a reply or a message); read it
    // inside the handler to tell the user. LastFailureFacts is the same as a kind and facts.
    const std::string& LastFailure() const { return FLastFailure; }
    const TFailure& LastFailureFacts() const { return FLastFailureFacts; }

    // The size a reply line announces ("... (1234 bytes)"), 0 when none.
    std::int64_t ParseTransferSize(const std::string& line) const;
    // Bytes of the running upload the server has taken (sent, less what the system still
    // holds unacknowledged), the offset counted in; 0 outside a transfer.
    std::int64_t BytesSent() const;
    // During a receive: the size of the whole remote file when known, else 0. 0 outside one.
    std::int64_t RemoteFileSize() const;
    // During a receive: the bytes the local file holds now (restart offset plus bytes
    // received so far). 0 outside one.
    std::int64_t LocalFileBytes() const;

private:
    // Set for the whole of a transfer: a second one started from inside it is refused.
    bool FTransferRunning = false;
    bool FReceiving = false;
    bool FDataTaken = false; // the receive's data phase is over: FReceived holds what was kept
    std::int64_t FRemoteFileSize = 0;
    bool FRemoteSizeKnown = false; // from SIZE or a stated size: a receive must end on it
    std::optional<TListTime> FRemoteFileTime;
    std::int64_t FRestartOffset = 0;

    // Marks a transfer as running for its lifetime; refuses to start while one runs.
    class TRunningMark {
    public:
        explicit TRunningMark(TNMFTP& client);
        ~TRunningMark();
        TRunningMark(const TRunningMark&) = delete;
        TRunningMark& operator=(const TRunningMark&) = delete;

    private:
        TNMFTP& FClient;
    };

    // What a transfer hands back on every way out: the DataSocket is destroyed and
    // TransferLock, when taken, is left. Release() does it early, for the final stage.
    class TTransferScope {
    public:
        TTransferScope(TNMFTP& client, bool takesLock);
        ~TTransferScope();
        TTransferScope(const TTransferScope&) = delete;
        TTransferScope& operator=(const TTransferScope&) = delete;
        void CreateDataSocket();
        void Release();

    private:
        TNMFTP& FClient;
        bool FLocked;
    };

    // One whole reply: its number (that of its first line), its first and its last line.
    struct TReply {
        std::int32_t Number = 0;
        std::string First;
        std::string Last;
        std::vector<std::string> Lines; // all of them, first and last included
    };
    // Names what the control connection waits for while it waits, for the messages of a
    // time-out or a close; Abort ends such a wait.
    class TAwaiting {
    public:
        TAwaiting(TNMFTP& client, TAwaited what, std::string command = {});
        ~TAwaiting();
        TAwaiting(const TAwaiting&) = delete;
        TAwaiting& operator=(const TAwaiting&) = delete;

    private:
        TNMFTP& FClient;
        TAwaited FPrevious;
        std::string FPreviousCommand;
    };
    TAwaited FAwaiting = TAwaited::Nothing;
    std::string FAwaitingCommand; // the command whose reply is awaited
    // A failure of `kind` that names what is awaited.
    TFailure AwaitFailure(TFailureKind kind, std::int64_t milliseconds = 0) const;

    // One line of a reply; a time-out, a close or an endless line becomes a message that says
    // what was awaited. A time-out closes the control connection.
    std::string ReadReplyLine();
    // Closes the control connection at once and raises ESockError(failure).
    [[noreturn]] void LoseControlConnection(TFailure failure);
    // The time-out a reply's message names (TimeOut when the reply began).
    std::int32_t FReplyTimeOut = 0;
    // Reads one whole reply and reports each line; ReplyText and ReplyNumber follow its first.
    TReply ReadReply();
    // The lines after `line` up to the reply's last, which it returns; the whole reply is
    // bounded by FReplyTimeOut counted from `started`, and by its size.
    std::string ReadRestOfReply(std::string line, std::chrono::steady_clock::time_point started,
                                std::vector<std::string>* lines = nullptr);
    // Sends `command` and reads its whole reply; `sent` runs in between.
    TReply Command(const std::string& command, const std::function<void()>& sent = nullptr);
    // Sends `commands` together and reads their replies in order, every one before any is acted
    // on: the waits for them overlap into one round trip.
    std::vector<TReply> Commands(const std::vector<std::string>& commands);
    // What a transfer begins with, sent together: FEAT when `features` and its answer is not
    // known yet on this login, TYPE I unless this login has it, then `extra`, whose replies are
    // returned. A refused TYPE goes to the failure protocol.
    std::vector<TReply> Preamble(TCmdType code, bool features,
                                 const std::vector<std::string>& extra);
    bool FBinaryType = false; // TYPE I holds on this login
    // The size in a reply to SIZE; none unless it is a 213 that holds one.
    static std::optional<std::int64_t> SizeOf(const TReply& reply);
    // Preamble with the passive command last where passive mode is on: every transfer needs
    // one, and so it costs no round trip of its own. `passive` gets its reply.
    std::vector<TReply> PreambleAndPassive(TCmdType code, bool features,
                                           std::vector<std::string> extra,
                                           std::optional<TReply>& passive);
    // SIZE of `remote`, with MDTM where AskRemoteFileTime; the time taken from their replies.
    std::vector<std::string> SizeCommands(const std::string& remote);
    void TakeRemoteFileTime(const std::vector<TReply>& replies);
    // A status text that announces a command, unless the commands themselves are reported.
    void ReportCommand(const std::string& text);

    // A message for people from the socket layer's connect failure: refused, unknown host...
    TFailure ConnectFailure(const TFailure& failure);
    // Connect's refusal: OnConnectionFailed, then FTPException with the reply.
    [[noreturn]] void Refuse(const TFailure& failure);
    [[noreturn]] void Refuse(const std::string& reply);
    void Login();

    // TLS steps (NMFtpTls.cpp): the control connection's handshake (at once when implicit,
    // after AUTH TLS when explicit), PBSZ/PROT sent with the password, each data connection's
    // handshake begun with the transfer command, and the trust decision.
    void CheckTlsSettings() const;
    void StartControlTls();
    void NegotiateAuthTls();
    // `asked`: the replies to PBSZ and PROT where they went out already (with PASS).
    void ProtectDataChannel(const std::vector<TReply>& asked);
    void SecureDataConnection();
    void CheckCertificate(TPowersock& socket, bool dataConnection);
    // OnPlainText; a refusal closes the connection and raises FTPException.
    void ConfirmPlainText(TPlainTextRisk risk);
    plat::TlsClientSettings TlsSettings() const;
    bool FProtectData = false;
    // A passive reply asked for ahead of the next data connection; any other command sent
    // before that connection drops it.
    std::optional<TReply> FEarlyPassive;
    std::string FTrustedFingerprint;

    // Shared transfer steps. A body returns true when the transfer completed; so does
    // RunTransfer, and the transfer then fires OnSuccess.
    void OfferToFailureHandler(TCmdType code, const std::function<void()>& operation);
    bool RunTransfer(bool takesLock, bool sendsAbor, const std::function<bool()>& body);
    // RunTransfer, and once more in the other data mode when the first could not set up a
    // data connection (DataModeFallback).
    bool RunTransferInEitherMode(bool takesLock, bool sendsAbor, const std::function<bool()>& body);
    // A data connection that could not be set up: the other mode's turn when it may still
    // come, else the failure protocol with `reply`.
    [[noreturn]] void DataConnectionFailed(const TFailure& failure, TCmdType code);
    bool FModeSwitched = false;  // this connection has fallen back already
    bool FQuietFailures = false; // a listing or a comparison runs: no failure goes to OnFailure
    // Sets FQuietFailures for its lifetime.
    class TQuietFailures {
    public:
        explicit TQuietFailures(TNMFTP& client) : FClient(client) { FClient.FQuietFailures = true; }
        ~TQuietFailures() { FClient.FQuietFailures = false; }
        TQuietFailures(const TQuietFailures&) = delete;
        TQuietFailures& operator=(const TQuietFailures&) = delete;

    private:
        TNMFTP& FClient;
    };
    std::string FLastFailure;
    TFailure FLastFailureFacts;
    // Both forms of the last failure from one.
    void KeepFailure(const TFailure& failure);
    // Ends a transfer: a broken-off one resets its data connection and, while its final reply
    // is outstanding, sends ABOR.
    void FinalStage(TTransferScope& scope, bool sendsAbor, bool completed);
    // STOR or RETR: its final reply is outstanding from now until it is read. A protected
    // passive data connection sends its TLS hello while the reply is on its way.
    TReply TransferCommand(const std::string& command);
    // TransferCommand for RETR, MLSD or LIST: a 425 gives the other data mode its turn, any
    // other answer but a preliminary one goes to the failure protocol.
    TReply DataCommand(const std::string& command, TCmdType code);
    bool FFinalReplyPending = false;
    // The local file of a receive, while it runs.
    std::string FLocalName;
    // `passiveReply`: the reply to the passive command where it went out already, together
    // with the commands before it (no round trip of its own).
    void OpenDataChannel(TCmdType code, const std::optional<TReply>& passiveReply = std::nullopt);
    // The passive command of this control connection: PASV, or EPSV on IPv6.
    std::string PassiveCommand();
    // PASV, or EPSV when extended; only the reply's port is used.
    void OpenPassiveChannel(TCmdType code, bool extended, const std::optional<TReply>& reply);
    void OpenActiveChannel(TCmdType code, bool extended);
    // Where a passive data connection goes.
    std::string PassiveDataHost();
    // Waits for the server's data connection (active mode) with the time-out; a reply on the
    // control connection meanwhile is skipped when preliminary and ends the wait otherwise.
    void AcceptDataConnection(TCmdType code);
    [[noreturn]] void FailureProtocol(const TFailure& failure, TCmdType code);
    // The same for the server's refusal `reply`.
    [[noreturn]] void FailureProtocol(const std::string& reply, TCmdType code);
    // Runs a data phase; the DataSocket's time-out becomes a failure naming `awaited`.
    void MoveData(const std::function<void()>& move, TAwaited awaited,
                  const std::string& file = {});
    // Sends the source whole and waits until the server has taken its end.
    void SendData(TFileStream& source);
    // Upload and UploadRestore: STOR from the start, or the rest behind `offset`.
    void Store(const std::string& localPath, const std::string& remoteName, std::int64_t offset);
    std::int64_t FSendOffset = 0;
    TStoreRecord FLastStore;
    // After a 2xx: the server's SIZE (where it answers) must be what was sent.
    void CheckStoredSize(const std::string& remote, std::int64_t sent);
    bool ReceiveFile(const TReply& reply, TCmdType code, const std::function<void()>& receive);
    // The final reply after the preliminary ones, or none when the transfer was broken off
    // (the control connection's Canceled or TimedOut); `last` is the reply read before.
    std::optional<TReply> ReadFinalReply(const TReply& last);
    // Success needs a data phase that ran and a final reply of 2xx.
    void Conclude(bool dataPhaseRan, const std::optional<TReply>& finalReply, TCmdType code);
    // The size of the local file to resume; refuses one that is missing, unreadable or not a
    // regular file (opening a FIFO could block).
    static std::int64_t ResumeOffset(const std::string& local);
    // Refuses a local name that exists and is not a regular file.
    static void RefuseIrregularFile(const std::string& local);

    // Checks against the server's checksum (NMFtpVerify.cpp).
    std::optional<TFtpFeatures> FFeatures;
    // FEAT's reply read into FFeatures.
    void TakeFeatures(const TReply& reply);
    // After a completed transfer: a difference fails the transfer; so does a file that could
    // not be checked under VmRequire. Else OnChecksum tells the outcome.
    void VerifyTransfer(const std::string& remote, const std::string& local, std::int64_t localSize,
                        TCmdType code);
    // Whether VerifyTransfer of `remote` will ask the server: a checksum it offers.
    bool ChecksumFollows(const std::string& remote) const;
    // A transfer whose local side cannot be read again (a pipe): not checked, or a failure
    // under VmRequire.
    void CannotVerify(const TFailure& reason, TCmdType code);
    // Whether the first `size` bytes of `local` are the remote file's (its whole, with
    // `whole`); none when the server cannot tell (`report` says why), else `report` holds the
    // algorithm and both digests.
    std::optional<bool> MatchesServer(const std::string& remote, const std::string& local,
                                      std::int64_t size, bool whole, TCmdType code,
                                      TChecksumReport& report, std::string& serverDigest);
    // "RANG 1 0"; ERangeNotReset, a failure of the transfer, when the server refuses it.
    void ResetRange();
    // A check that matched: Checked, reported, OnChecksum.
    void ReportMatch(TChecksumReport& report);
    // Before a resume of `offset` local bytes: go on behind them, take the file as complete
    // (`complete`: the server's size is the local one; the check, where one could be made,
    // matched), or receive it anew (the local part differs from the remote file's beginning;
    // OnResumeRestarted says so).
    enum class TResumeDecision : std::uint8_t { Continue, Complete, Anew };
    // The last proof of CompareLocalFile: the remote file, the local file and its length.
    struct TProof {
        std::string Remote;
        TFileIdentity File;
        std::int64_t Size = 0;
        TChecksumReport Report;
    };
    std::optional<TProof> FProof;
    // Whether FProof covers these `size` bytes of `local` (the same file, unchanged); consumes
    // it, and hands its checksum report on.
    bool ProvenBefore(const std::string& remote, const std::string& local, std::int64_t size,
                      TChecksumReport& report);
    TResumeDecision DecideResume(const std::string& remote, const std::string& local,
                                 std::int64_t offset, bool complete);
    // One checksum asked of the server while the local one is computed in the wait; none
    // when the answer does not fit what was asked (`reason` says why).
    std::optional<std::string> AskChecksum(const TChecksumMethod& method, const std::string& remote,
                                           const std::string& local, std::int64_t size, bool whole,
                                           std::string& localDigest, TFailure& reason);

    // A final reply that came before the server's data connection was accepted.
    std::optional<TReply> FEarlyFinalReply;
    std::int64_t FReceived = 0; // what the last receive's DataSocket counted

    // Lowers TimeOut to at most `ms` (0 counts as no limit) for a wait that must stay short.
    class TTimeOutAtMost {
    public:
        TTimeOutAtMost(TNMFTP& client, std::int32_t ms) : FClient(client), FSaved(client.TimeOut) {
            if (FSaved <= 0 || FSaved > ms)
                FClient.TimeOut = ms;
        }
        ~TTimeOutAtMost() { FClient.TimeOut = FSaved; }
        TTimeOutAtMost(const TTimeOutAtMost&) = delete;
        TTimeOutAtMost& operator=(const TTimeOutAtMost&) = delete;

    private:
        TNMFTP& FClient;
        std::int32_t FSaved;
    };
};

// Refuses a command argument holding CR, LF or NUL, which could smuggle in a command of its own.
void RequireCommandArgument(const std::string& argument);
