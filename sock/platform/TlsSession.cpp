// TlsSession over OpenSSL. The record layer reads and writes through a BIO of our own that
// calls Recv and Send, so read notifications are re-armed and errors keep their numbers.
#include "TlsSession.h"

#include "SocketErrors.h"
#include "SysUtils.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "SocketAddress.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>

namespace plat {
namespace {

constexpr std::size_t ReadAheadBytes = 64 * 1024;

// What the BIO saw last: the socket's own error number, for a failure the library reports
// only as "syscall".
struct BioState {
    SocketId socket;
    int socketError = 0;
};

int BioWrite(BIO* bio, const char* data, int length) {
    auto* state = static_cast<BioState*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const int sent = Send(state->socket, data, length, 0);
    if (sent >= 0)
        return sent;
    if (LastSocketError() == WsaEWouldBlock)
        BIO_set_retry_write(bio);
    else
        state->socketError = LastSocketError();
    return -1;
}

int BioRead(BIO* bio, char* data, int length) {
    auto* state = static_cast<BioState*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const int received = Recv(state->socket, data, length, 0);
    if (received >= 0)
        return received; // 0 is the peer's FIN: the library tells a clean end from a cut
    if (LastSocketError() == WsaEWouldBlock)
        BIO_set_retry_read(bio);
    else
        state->socketError = LastSocketError();
    return -1;
}

long BioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

int BioDestroy(BIO* bio) {
    delete static_cast<BioState*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "plat socket");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioControl);
        BIO_meth_set_create(m, BioCreate);
        BIO_meth_set_destroy(m, BioDestroy);
        return m;
    }();
    return method;
}

std::string LibraryError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown TLS error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string NameText(const X509_NAME* name) {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, std::size_t(length));
}

std::string TimeText(const ASN1_TIME* time) {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    ASN1_TIME_print(out.get(), time);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, std::size_t(length));
}

std::string HexWithColons(const unsigned char* bytes, unsigned length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// A step starts with no socket error of an earlier one.
void ClearSocketError(SSL* ssl) {
    static_cast<BioState*>(BIO_get_data(SSL_get_rbio(ssl)))->socketError = 0;
    ERR_clear_error();
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The trust anchors, made once a process for each set of sources and shared by every
// connection on every thread: a bundle that SSL_CERT_FILE names (many systems set it) was
// parsed whole at every TLS start, data connections included. Made as a context made its own:
// the certificate folder (or the one SSL_CERT_DIR names), read on demand, a certificate per
// look-up; then the file SSL_CERT_FILE names, read whole; then the caller's CA file. The
// library's own defaults are not asked for: besides both, they list the whole folder through
// the store loader at every start. The stores live as long as the process.
class TStores {
public:
    static TStores& Instance() {
        static TStores stores;
        return stores;
    }
    ~TStores() {
        for (auto& [key, store] : FStores)
            X509_STORE_free(store);
    }
    // The store for `caFile` ("" for none) under the environment as it is now; an Exception
    // (CaFileUnreadable) when that file cannot be read.
    X509_STORE* For(const std::string& caFile) {
        const std::string dir = Variable(X509_get_default_cert_dir_env());
        const std::string file = Variable(X509_get_default_cert_file_env());
        const std::string key = dir + '\0' + file + '\0' + caFile;
        std::lock_guard<std::mutex> lock(FLock);
        if (const auto found = FStores.find(key); found != FStores.end())
            return found->second;
        X509_STORE* store = X509_STORE_new();
        if (store == nullptr)
            throw Exception(DetailFailure(TFailureKind::TlsSetupFailed, LibraryError()));
        X509_STORE_load_path(store, dir.empty() ? X509_get_default_cert_dir() : dir.c_str());
        if (!file.empty())
            X509_STORE_load_file(store, file.c_str());
        ERR_clear_error(); // a folder or file that is missing simply trusts nothing more
        if (!caFile.empty() && X509_STORE_load_file(store, caFile.c_str()) != 1) {
            TFailure failure = DetailFailure(TFailureKind::CaFileUnreadable, LibraryError());
            failure.File = caFile;
            X509_STORE_free(store);
            throw Exception(std::move(failure));
        }
        FStores.emplace(key, store);
        return store;
    }

private:
    std::mutex FLock;
    std::map<std::string, X509_STORE*> FStores;
};

// The identity to check is what the connection reached, from the same parse: an address
// literal (short forms, brackets and zone too) is checked as an address and is never sent as
// SNI; a name loses one trailing dot.
void SetExpectedIdentity(SSL* ssl, const std::string& host) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS |
                                               X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (std::optional<SocketAddress> address = ParseAddress(host)) {
        address->scope = 0;
        X509_VERIFY_PARAM_set1_ip_asc(param, address->Text().c_str());
        return;
    }
    std::string name = host;
    if (name.size() > 1 && name.back() == '.')
        name.pop_back();
    if (name.empty())
        return;
    SSL_set_tlsext_host_name(ssl, name.c_str());
    SSL_set1_host(ssl, name.c_str());
}

// The groups offered for key exchange, `first` first. A TLS 1.3 client sends a key share for
// its first group only; a server that does not take it asks again (a HelloRetryRequest), which
// costs a whole round trip. secp256r1 is the one every TLS 1.3 server must take, so it leads
// unless the server already chose another (on the control connection, for a data connection).
// The library's default groups follow.
void OfferGroups(SSL* ssl, int first) {
    static const int defaults[] = {
        NID_X9_62_prime256v1, NID_X25519,    NID_X448,      NID_secp521r1, NID_secp384r1,
        NID_ffdhe2048,        NID_ffdhe3072, NID_ffdhe4096, NID_ffdhe6144, NID_ffdhe8192};
    int groups[1 + std::size(defaults)] = {first};
    std::size_t count = 1;
    for (int group : defaults)
        if (group != first)
            groups[count++] = group;
    if (SSL_set1_groups(ssl, groups, count) != 1)
        ERR_clear_error(); // the library's own order stands
}

// The group a finished handshake used, when the library knows it by name; 0 otherwise.
int NegotiatedGroup(SSL* ssl) {
    const int group = SSL_get_negotiated_group(ssl);
    return group > 0 && (group & TLSEXT_nid_unknown) == 0 ? group : 0;
}

} // namespace

TlsSession::TlsSession(SocketId socket, const TlsClientSettings& settings,
                       const TlsSession* resumeFrom)
    : FSocket(socket) {
    if (resumeFrom != nullptr) {
        // The same context: a session resumes only where it was made.
        FContext = resumeFrom->FContext;
        SSL_CTX_up_ref(FContext);
    } else {
        FContext = SSL_CTX_new(TLS_client_method());
        if (FContext == nullptr)
            throw Exception(DetailFailure(TFailureKind::TlsSetupFailed, LibraryError()));
        SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
        SSL_CTX_set_options(FContext, SSL_OP_NO_RENEGOTIATION);
        // Whole socket buffers at a time instead of a header and a body per record.
        SSL_CTX_set_read_ahead(FContext, 1);
        SSL_CTX_set_default_read_buffer_len(FContext, ReadAheadBytes);
        try {
            SSL_CTX_set1_cert_store(FContext, TStores::Instance().For(settings.caFile));
        } catch (...) {
            SSL_CTX_free(FContext);
            throw;
        }
    }
    FSsl = SSL_new(FContext);
    BIO* bio = FSsl ? BIO_new(SocketBioMethod()) : nullptr;
    if (bio == nullptr) {
        SSL_free(FSsl);
        SSL_CTX_free(FContext);
        throw Exception(DetailFailure(TFailureKind::TlsSetupFailed, LibraryError()));
    }
    BIO_set_data(bio, new BioState{socket});
    SSL_set_bio(FSsl, bio, bio);
    SSL_set_connect_state(FSsl);
    // Loops retry with what is left, from wherever it now lies.
    SSL_set_mode(FSsl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Checked, never enforced here: the caller decides.
    SSL_set_verify(FSsl, SSL_VERIFY_NONE, nullptr);
    SetExpectedIdentity(FSsl, settings.serverName);
    const int usedBefore = resumeFrom != nullptr ? NegotiatedGroup(resumeFrom->FSsl) : 0;
    OfferGroups(FSsl, usedBefore != 0 ? usedBefore : NID_X9_62_prime256v1);
    if (resumeFrom != nullptr) {
        if (SSL_SESSION* session = SSL_get1_session(resumeFrom->FSsl)) {
            SSL_set_session(FSsl, session);
            SSL_SESSION_free(session);
        }
    }
}

TlsSession::~TlsSession() {
    SSL_free(FSsl); // frees the BIO and its state
    SSL_CTX_free(FContext);
}

int TlsSession::Fail(int code, const std::string& text) {
    if (code == TlsFailure)
        FErrorText = text;
    detail::SetLastSocketError(code);
    return SocketError;
}

// Turns a library result that is not a success into our answer.
int TlsSession::Finish(int result, const char* what) {
    auto* state = static_cast<BioState*>(BIO_get_data(SSL_get_rbio(FSsl)));
    switch (SSL_get_error(FSsl, result)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: ERR_clear_error(); return Fail(WsaEWouldBlock, {});
    case SSL_ERROR_ZERO_RETURN: ERR_clear_error(); return 0;
    case SSL_ERROR_SYSCALL:
        if (state->socketError != 0) {
            ERR_clear_error();
            return Fail(state->socketError, {});
        }
        return Fail(TlsFailure, std::string("TLS ") + what +
                                    " failed: the connection ended without close_notify");
    default: {
        const unsigned long code = ERR_peek_error();
        if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            return Fail(TlsFailure,
                        std::string("TLS ") + what +
                            " failed: the connection ended without close_notify (data may be "
                            "cut short)");
        }
        return Fail(TlsFailure, std::string("TLS ") + what + " failed: " + LibraryError());
    }
    }
}

int TlsSession::Handshake() {
    if (FHandshakeDone)
        return 1;
    ClearSocketError(FSsl);
    const int result = SSL_do_handshake(FSsl);
    if (result == 1) {
        FHandshakeDone = true;
        return 1;
    }
    const int answer = Finish(result, "handshake");
    if (answer == 0) // the peer ended the stream before the handshake completed
        return Fail(TlsFailure, "TLS handshake failed: the server closed the connection");
    return answer;
}

int TlsSession::Recv(void* data, int length, int flags) {
    if (length <= 0)
        return 0;
    ClearSocketError(FSsl);
    const int result =
        (flags & MsgPeek) ? SSL_peek(FSsl, data, length) : SSL_read(FSsl, data, length);
    return result > 0 ? result : Finish(result, "receive");
}

int TlsSession::Send(const void* data, int length) {
    if (length <= 0)
        return 0;
    ClearSocketError(FSsl);
    const int result = SSL_write(FSsl, data, length);
    return result > 0 ? result : Finish(result, "send");
}

int TlsSession::Shutdown() {
    if (FShutdownSent || !FHandshakeDone)
        return 1;
    ClearSocketError(FSsl);
    const int result = SSL_shutdown(FSsl);
    if (result >= 0) {
        FShutdownSent = true;
        return 1;
    }
    const int answer = Finish(result, "shutdown");
    return answer == SocketError && LastSocketError() == WsaEWouldBlock ? 0 : answer;
}

void TlsSession::ShutdownWithin(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Shutdown() == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || FSocket > SocketId(0x7FFFFFFF))
            return;
        pollfd entry{int(FSocket), POLLOUT, 0};
        if (::poll(&entry, 1, int(left.count())) < 0 && errno != EINTR)
            return;
    }
}

bool TlsSession::PeerClosedCleanly() const {
    return (SSL_get_shutdown(FSsl) & SSL_RECEIVED_SHUTDOWN) != 0;
}

bool TlsSession::Resumed() const {
    return SSL_session_reused(FSsl) == 1;
}

std::string TlsSession::Version() const {
    return SSL_get_version(FSsl);
}

std::string TlsSession::Cipher() const {
    const char* name = SSL_get_cipher_name(FSsl);
    return name ? name : "";
}

std::string TlsSession::VerifyError() const {
    if (SSL_get0_peer_certificate(FSsl) == nullptr)
        return "the server sent no certificate";
    const long result = SSL_get_verify_result(FSsl);
    if (result == X509_V_OK)
        return {};
    return X509_verify_cert_error_string(result);
}

TlsCertificateInfo TlsSession::PeerCertificate() const {
    TlsCertificateInfo info;
    const X509* cert = SSL_get0_peer_certificate(FSsl);
    if (cert == nullptr)
        return info;
    info.subject = NameText(X509_get_subject_name(cert));
    info.issuer = NameText(X509_get_issuer_name(cert));
    info.notBefore = TimeText(X509_get0_notBefore(cert));
    info.notAfter = TimeText(X509_get0_notAfter(cert));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) == 1)
        info.sha256 = HexWithColons(digest, length);
    return info;
}

std::string CaFileProblem(const std::string& path) {
    errno = 0;
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "r"), BIO_free);
    if (!file) {
        const int error = errno;
        ERR_clear_error();
        return error != 0 ? std::strerror(error) : "cannot be read";
    }
    X509* first = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr);
    ERR_clear_error();
    if (first == nullptr)
        return "it holds no PEM certificate";
    X509_free(first);
    return {};
}

std::string NormalizeFingerprint(const std::string& text) {
    std::string hex;
    for (char c : text) {
        if (c == ':')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        hex += char(std::toupper(static_cast<unsigned char>(c)));
    }
    if (hex.size() != 64)
        return {};
    std::string result;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (i > 0)
            result += ':';
        result += hex.substr(i, 2);
    }
    return result;
}

} // namespace plat
