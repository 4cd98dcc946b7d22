// A TLS client session over one of our non-blocking sockets; the only place that knows OpenSSL.
//
// Its bytes go through Recv and Send of this layer, so the socket keeps its notifications and
// error numbers. Every step answers as those calls do: a count, 0 for the peer's orderly end
// (close_notify), or SocketError with LastSocketError() telling why: WsaEWouldBlock to try again
// after the next event, a socket error, or TlsFailure with the reason in ErrorText(). A stream
// that ends without close_notify is TlsFailure (the data may be cut short), never an end.
// TLS 1.2 at least, the library's default ciphers, no renegotiation; the key share goes on
// secp256r1 (or a data connection's on the group its control connection agreed), so that no
// server has to ask for another. The certificate is checked against the system's store (and an
// extra CA file) and the host name or address, but a failed check does not stop the handshake:
// the caller decides what to trust from VerifyError().
#pragma once

#include "Sockets.h"

#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace plat {

// Outside the Windows Sockets numbers: a failure of the TLS layer itself.
constexpr int TlsFailure = 20001;

struct TlsClientSettings {
    // The host as the user gave it, parsed as the connection parses it: an address (in any of
    // the forms a connection takes) is checked as that address; a name is sent as SNI and
    // checked without partial wildcards and never against the subject's common name.
    std::string serverName;
    // PEM trust anchors besides the system's store; empty for none.
    std::string caFile;
};

struct TlsCertificateInfo {
    std::string subject;
    std::string issuer;
    std::string notBefore;
    std::string notAfter;
    std::string sha256; // "AB:CD:...", 32 bytes
};

class TlsSession {
public:
    // Throws Exception when the CA file cannot be read or the library fails to set up. A
    // session given as `resumeFrom` lends its settings and offers its session for resumption
    // (servers may insist that a data connection resumes the control connection's session).
    TlsSession(SocketId socket, const TlsClientSettings& settings,
               const TlsSession* resumeFrom = nullptr);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // One step of the client handshake: 1 when it is complete.
    int Handshake();
    bool HandshakeDone() const { return FHandshakeDone; }
    // As Recv (MsgPeek peeks) and Send. Send may take part of the data.
    int Recv(void* data, int length, int flags);
    int Send(const void* data, int length);
    // Sends close_notify once, without waiting for the peer's: 1 sent, 0 not possible now
    // (would block), SocketError on failure.
    int Shutdown();
    // Shutdown for a socket about to close: waits for room in the send buffer (without
    // dispatching anything) up to timeoutMs.
    void ShutdownWithin(int timeoutMs);
    // The peer has ended the stream with close_notify.
    bool PeerClosedCleanly() const;

    bool Resumed() const;
    std::string Version() const;
    std::string Cipher() const;
    // Why the certificate does not verify; empty when it does.
    std::string VerifyError() const;
    TlsCertificateInfo PeerCertificate() const;
    const std::string& ErrorText() const { return FErrorText; }

private:
    int Fail(int code, const std::string& text);
    int Finish(int result, const char* what);

    ssl_ctx_st* FContext = nullptr;
    ssl_st* FSsl = nullptr;
    SocketId FSocket;
    bool FHandshakeDone = false;
    bool FShutdownSent = false;
    std::string FErrorText;
};

// The SHA-256 fingerprint in the form TlsCertificateInfo uses, from any spelling (upper or
// lower case, with or without colons); empty when the text is no such fingerprint.
std::string NormalizeFingerprint(const std::string& text);

// Why `path` cannot serve as a CA file (unreadable, or no PEM certificate in it); empty when
// it can.
std::string CaFileProblem(const std::string& path);

} // namespace plat
