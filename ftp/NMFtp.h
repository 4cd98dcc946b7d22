// Unit NMFtp: TNMFTP, the FTP client component.
//
// The inherited socket is the control connection. Connect logs in and fires the client's own
// OnConnect; each transfer (Upload, Download, DownloadRestore) opens a data connection on a
// DataSocket of its own, owned by the client and destroyed on every way out of the transfer.
// Replies on the control connection are awaited without a time limit: the client's Abort, which
// the time-out also calls, cancels only the DataSocket.
#pragma once

#include "CriticalSection.h"
#include "Psock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

    void Connect() override;
    void Disconnect() override;
    std::string Transaction(const std::string& command) override;
    void Abort() override;
    void ReadRemainingReply(std::string line);

    void Upload(const std::string& localPath, const std::string& remoteName);
    void Download(const std::string& remoteName, const std::string& localName);
    void DownloadRestore(const std::string& remoteName, const std::string& localName);

    // The size a reply line announces ("... (1234 bytes)"), 0 when none.
    std::int64_t ParseTransferSize(const std::string& line) const;
    // Bytes the running upload's DataSocket has sent; 0 outside a transfer.
    std::int64_t BytesSent() const;

private:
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

    // Connect's refusal: OnConnectionFailed, then FTPException with the reply.
    [[noreturn]] void Refuse(const std::string& reply);
    void Login();

    // TLS steps (NMFtpTls.cpp): the control connection's handshake (at once when implicit,
    // after AUTH TLS when explicit), PBSZ/PROT after the login, each data connection's
    // handshake after the transfer's preliminary reply, and the trust decision.
    void CheckTlsSettings() const;
    void StartControlTls();
    void NegotiateAuthTls();
    void ProtectDataChannel();
    void SecureDataConnection();
    void CheckCertificate(TPowersock& socket, bool dataConnection);
    plat::TlsClientSettings TlsSettings() const;
    bool FProtectData = false;
    std::string FTrustedFingerprint;

    // Shared transfer steps. A body returns true when the transfer completed.
    void OfferToFailureHandler(TCmdType code, const std::function<void()>& operation);
    void RunTransfer(TCmdType code, bool takesLock, bool sendsAbor,
                     const std::function<bool()>& body);
    void FinalStage(TTransferScope& scope, bool sendsAbor, bool completed, TCmdType code);
    void SetBinaryType(TCmdType code);
    void OpenDataChannel(TCmdType code);
    void OpenPassiveChannel(TCmdType code);
    void OpenActiveChannel(TCmdType code);
    void AcceptDataConnection();
    [[noreturn]] void FailureProtocol(const std::string& reply, TCmdType code);
    bool ReceiveFile(std::string reply, TCmdType code, const std::function<void()>& receive);
    // Reads and reports the final reply unless the transfer was broken off; false when it was
    // not read, and `reply` keeps the line it had.
    bool ReadFinalReply(std::string& reply);
    // Success needs a data phase that ran and a final reply that is not negative.
    bool Conclude(bool dataPhaseRan, bool finalReplyRead, const std::string& finalReply,
                  TCmdType code);
};

// Refuses a command argument holding CR, LF or NUL, which could smuggle in a command of its own.
void RequireCommandArgument(const std::string& argument);
// The number that leads a reply line (at most 10 digits), 0 when there is none or it overflows.
std::int32_t LeadingReplyNumber(const std::string& line);
// A line continues a reply when it begins with a blank or its fourth character is '-'.
bool ContinuesReply(const std::string& line);
