// TNMFTP over TLS: when to start it (implicit, AUTH TLS, PBSZ and PROT, each data connection)
// and which certificate to trust. A connection that asked for TLS sends no login in the clear.
#include "NMFtp.h"

namespace {

bool Positive(std::int16_t number) {
    return number >= 200 && number < 300;
}

bool Explicit(TFtpSecurity security) {
    return security == TFtpSecurity::FsExplicitIfAvailable ||
           security == TFtpSecurity::FsExplicitRequired;
}

} // namespace

void TNMFTP::CheckTlsSettings() const {
    if (!TlsPinSha256.empty() && plat::NormalizeFingerprint(TlsPinSha256).empty())
        throw Exception(DetailFailure(TFailureKind::BadFingerprint, TlsPinSha256));
}

plat::TlsClientSettings TNMFTP::TlsSettings() const {
    return {Host, TlsCaFile};
}

void TNMFTP::StartControlTls() {
    FTrustedFingerprint.clear();
    StartTls(TlsSettings());
    CheckCertificate(*this, false);
    ReportStatus(1, "TLS: " + Tls()->Version() + ", " + Tls()->Cipher());
}

void TNMFTP::NegotiateAuthTls() {
    if (!Explicit(Security))
        return;
    ReportCommand("AUTH TLS");
    const std::string reply = Transaction("AUTH TLS");
    if (ReplyNumber == 234) {
        StartControlTls();
        return;
    }
    if (Security == TFtpSecurity::FsExplicitRequired) {
        if (OnConnectionFailed)
            OnConnectionFailed(this);
        // Not even QUIT: nothing more goes out in the clear.
        RequestCloseSocket();
        throw FTPException(ReplyFailure(TFailureKind::TlsRefused, reply));
    }
    ReportStatus(1, "The server refused AUTH TLS: continuing without encryption");
}

void TNMFTP::ProtectDataChannel(const std::vector<TReply>& asked) {
    FProtectData = false;
    if (Tls() == nullptr)
        return;
    // Together: a server refusing PBSZ refuses the PROT behind it too.
    const std::vector<TReply> replies = asked.size() == 2 ? asked : Commands({"PBSZ 0", "PROT P"});
    if (Positive(replies[0].Number) && Positive(replies[1].Number)) {
        FProtectData = true;
        return;
    }
    const std::string reply = Positive(replies[0].Number) ? replies[1].First : replies[0].First;
    if (Security != TFtpSecurity::FsExplicitIfAvailable)
        Refuse(ReplyFailure(TFailureKind::TlsDataRefused, reply));
    ReportStatus(1, "The server refused PROT P: data connections stay unencrypted");
    ConfirmPlainText(TPlainTextRisk::Data);
}

void TNMFTP::ConfirmPlainText(TPlainTextRisk risk) {
    if (!OnPlainText)
        return;
    const TPlainTextEvent handler = OnPlainText;
    bool proceed = true;
    handler(risk, proceed);
    if (proceed)
        return;
    if (OnConnectionFailed)
        OnConnectionFailed(this);
    RequestCloseSocket(); // not even QUIT
    throw FTPException(FailureOf(risk == TPlainTextRisk::Login ? TFailureKind::PlainLoginRefused
                                                               : TFailureKind::PlainDataRefused));
}

void TNMFTP::SecureDataConnection() {
    if (!FProtectData || DataSocket == nullptr)
        return;
    // Servers may refuse a data connection that does not resume the control connection's
    // session; it also spares a full handshake per transfer.
    DataSocket->StartTls(TlsSettings(), this);
    CheckCertificate(*DataSocket, true);
}

void TNMFTP::CheckCertificate(TPowersock& socket, bool dataConnection) {
    const plat::TlsCertificateInfo certificate = socket.Tls()->PeerCertificate();
    // The data connection's server is the one already trusted on the control connection.
    if (dataConnection && !FTrustedFingerprint.empty() && certificate.sha256 == FTrustedFingerprint)
        return;

    bool trusted = false;
    std::string reason;
    const bool pinned = !TlsPinSha256.empty();
    if (pinned) {
        trusted = certificate.sha256 == plat::NormalizeFingerprint(TlsPinSha256);
    } else {
        reason = socket.Tls()->VerifyError();
        trusted = reason.empty();
        if (!trusted && TlsInsecure) {
            ReportStatus(1, "WARNING: certificate not verified (" + reason + ")");
            trusted = true;
        }
        if (!trusted && OnCertificateUntrusted) {
            const TCertificateEvent handler = OnCertificateUntrusted;
            handler(certificate, reason, trusted);
        }
    }
    if (trusted) {
        if (!dataConnection)
            FTrustedFingerprint = certificate.sha256;
        return;
    }
    if (!dataConnection && OnConnectionFailed)
        OnConnectionFailed(this);
    socket.RequestCloseSocket();
    TFailure failure = DetailFailure(
        pinned ? TFailureKind::CertificateNotPinned : TFailureKind::CertificateNotTrusted, reason);
    failure.Host = Host;
    failure.ServerDigest = certificate.sha256;
    throw ECertificateError(std::move(failure));
}
