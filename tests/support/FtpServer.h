#pragma once
// A real FTP server for tests: vsftpd, pyftpdlib, proftpd (with its digest module) or pure-ftpd,
// anonymous (pure-ftpd: a named account, see user()), on a free loopback port, in a
// fresh temporary root. Including this header also gives TempDir, the test-data helpers and
// the port helpers.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "LoopbackPorts.h"
#include "Process.h"
#include "TempDir.h"
#include "TestData.h"

namespace testsupport {

enum class FtpServerTls {
    None,
    Explicit, // AUTH TLS required before the login and PROT P before data (vsftpd: session
              // reuse); vsftpd, proftpd and pure-ftpd
    Implicit  // TLS from the first byte (vsftpd only)
};

struct FtpServerOptions {
    // The server refuses every login: vsftpd answers USER with 530 (an empty allow list),
    // pyftpdlib answers PASS with 530 (no anonymous account).
    bool refuseLogin = false;
    // Bytes per second for data transfers, 0 = unlimited.
    std::int64_t maxRate = 0;
    // Listen on ::1 only (IPv6) instead of 127.0.0.1.
    bool ipv6 = false;
    FtpServerTls tls = FtpServerTls::None;
    // What the self-signed certificate the fixture makes names (its subjectAltName).
    std::string certificateNames = "DNS:localhost,IP:127.0.0.1";
    // vsftpd only: refuse active (PORT, EPRT) or passive (PASV, EPSV) data connections.
    bool refuseActive = false;
    bool refusePassive = false;
    // vsftpd only: logins at once from one address, 0 = no limit.
    int maxPerAddress = 0;
    // pyftpdlib and pure-ftpd: one named account ("name:password") and no anonymous login
    // (pure-ftpd has always one: "spedora:spedora-test" unless given).
    std::string account = std::string();
};

enum class FtpServerKind { Vsftpd, Pyftpdlib, Proftpd, PureFtpd };

// proftpd and pure-ftpd are unpacked from Debian's packages by scripts/fetch-servers.sh, never
// installed (they conflict with vsftpd), into $SPEDORA_SERVERS, else the source tree's
// build-servers/. The server's program there; empty when there is none (or for the others).
std::string UnpackedProgram(FtpServerKind kind);

const char* FtpServerKindName(FtpServerKind kind);
inline void PrintTo(FtpServerKind kind, std::ostream* os) {
    *os << FtpServerKindName(kind);
}

// Starts in the constructor and returns once the server listens; both passive (PASV) and
// active (PORT) data connections work on 127.0.0.1, EPSV and EPRT on ::1 (options.ipv6).
// vsftpd needs root. Throws std::runtime_error with the reason (and the server's own output)
// if it cannot start.
// The destructor kills the server's process group and removes the root.
class FtpServer {
public:
    explicit FtpServer(FtpServerKind kind, FtpServerOptions options = {});
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    FtpServerKind kind() const { return kind_; }
    // The login to use: the named account where there is one, else the anonymous one.
    std::string user() const;
    std::string password() const;
    int port() const { return port_; }
    // The address it listens on: "127.0.0.1" or "::1".
    std::string host() const { return options_.ipv6 ? "::1" : "127.0.0.1"; }
    // Local folder behind the remote folder "pub".
    std::string dir() const;
    // The remote path of a file in dir(): "pub/" + name.
    std::string remote(const std::string& name) const;
    // Writes dir()/name so that the server may send it (world-readable).
    void putFile(const std::string& name, const std::string& bytes) const;
    std::string readFile(const std::string& name) const;
    bool hasFile(const std::string& name) const;
    // The server's certificate (PEM, made by the fixture when TLS is on) and its SHA-256
    // fingerprint as "AB:CD:...", as the openssl tool prints it.
    std::string certificateFile() const;
    std::string fingerprint() const { return fingerprint_; }
    // Everything the server wrote to its standard output and error so far.
    std::string log() const;
    // Ends the server (its connections go with it); restart() starts it again on its port.
    void stop();
    void restart();
    // Resets every connection to the server, as a dropped link does; how many were cut.
    int cutConnections() const;

private:
    void startVsftpd();
    void startPyftpdlib();
    void startProftpd();
    void startPureFtpd();
    // "name:password" of the named login, empty for an anonymous one.
    std::string namedAccount() const;
    void launch(const std::vector<std::string>& argv);
    void makeCertificate();

    FtpServerKind kind_;
    FtpServerOptions options_;
    TempDir base_;
    ChildProcess process_;
    int port_ = 0;
    int pasvFirst_ = 0;
    std::vector<std::string> argv_;
    std::string fingerprint_;
};

// Makes a self-signed certificate and its key (PEM) naming `names` (a subjectAltName value);
// returns its SHA-256 fingerprint. Throws std::runtime_error when the openssl tool fails.
std::string MakeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile,
                                      const std::string& names);

} // namespace testsupport
