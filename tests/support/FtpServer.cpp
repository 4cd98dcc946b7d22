/*
 * Runs a real FTP server for a test, on free loopback ports and in a folder of its own. The
 * constructor lays out the folders, makes a certificate if TLS is asked for, and hands over to the
 * start method of the chosen kind. Each start method checks its options, picks ports, writes a
 * config file or command line and calls launch, again with new ports if the process ended early.
 * port_ and pasvFirst_ must be set before launch, which polls the first; cutConnections filters on
 * both. launch keeps its arguments in argv_ for restart, and log() supplies the server's output
 * for error messages.
 */
#include "FtpServer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

// Size of the passive range, both ends included: a range starting at 40000 ends at 40000 + 20 - 1
// = 40019. The configs, the command lines and the filter in cutConnections all compute the end
// this way and must agree.
constexpr int kPassivePorts = 20;
// Tries with fresh ports. A port found free can be taken by another process before the server
// binds it, so one early exit does not fail the fixture.
constexpr int kStartAttempts = 4;
// Limit for one launch. Running into it throws out of the start method, so a server that hangs is
// not tried again; only one that exits is.
constexpr auto kStartTimeout = std::chrono::seconds(15);
// In the "name:password" form that user() and password() split at the first colon.
const char* const kPureAccount = "spedora:spedora-test";

// The numeric ids of the serving user, needed for chown and for the account line of pure-ftpd.
struct FtpAccount {
    uid_t uid;
    gid_t gid;
};

// vsftpd serves anonymous sessions as the system's "ftp" user.
FtpAccount FtpUser() {
    // The entry lies in storage that a later lookup may overwrite, so the two ids are copied out
    // at once and the pointer is not kept.
    const passwd* entry = ::getpwnam("ftp");
    if (!entry)
        throw std::runtime_error(
            "vsftpd fixture: no \"ftp\" user (is the vsftpd package installed?)");
    return {entry->pw_uid, entry->pw_gid};
}

// Creates missing parents too and accepts a folder that already exists. The mode is set in a
// separate step because the umask narrows the mode at creation: under umask 077 a new folder would
// get 0700 and shut the ftp user out.
void MakeFolder(const std::string& path, mode_t mode) {
    std::filesystem::create_directories(path);
    if (::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot set the mode of " + path);
}

// Builds the whole config as text: first the settings common to all runs, then lines added per
// option. "background=NO" keeps the server in the process that launch started, whose pid is polled
// for the listening port.
std::string VsftpdConfig(const std::string& root, const std::string& userList, int port,
                         int pasvFirst, const FtpServerOptions& options,
                         const std::string& certFile, const std::string& keyFile) {
    // On ::1 the passive replies are EPSV's, which name no address.
    std::string conf =
        std::string(options.ipv6 ? "listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n"
                                 : "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                                   "pasv_address=127.0.0.1\n") +
        "listen_port=" + std::to_string(port) +
        "\n"
        "background=NO\n"
        "no_anon_password=YES\n"
        "anon_root=" +
        root +
        "\n"
        "ftp_username=ftp\nwrite_enable=YES\nanon_upload_enable=YES\n"
        "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
        "anon_umask=022\nanon_world_readable_only=YES\n"
        "pasv_enable=YES\n"
        "pasv_min_port=" +
        std::to_string(pasvFirst) +
        "\n"
        "pasv_max_port=" +
        std::to_string(pasvFirst + kPassivePorts - 1) +
        "\n"
        "port_enable=YES\nconnect_from_port_20=NO\n"
        "seccomp_sandbox=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
        "xferlog_enable=NO\ndual_log_enable=NO\nsyslog_enable=NO\n"
        "max_clients=50\nidle_session_timeout=600\ndata_connection_timeout=600\n";
    // Refusing: an allow list that names nobody answers every USER with 530; local logins
    // must be on for the list to apply, as vsftpd never checks it for anonymous ones.
    if (options.refuseLogin)
        conf += "anonymous_enable=NO\nlocal_enable=YES\ndelay_failed_login=0\n"
                "userlist_enable=YES\nuserlist_deny=NO\n"
                "userlist_file=" +
                userList + "\n";
    else
        conf += "anonymous_enable=YES\nlocal_enable=NO\n";
    // Zero stands for no limit and writes no line, leaving the server's default in force; the same
    // holds for maxPerAddress below.
    if (options.maxRate > 0)
        conf += "anon_max_rate=" + std::to_string(options.maxRate) + "\n";
    // Later lines win: a mode refused as behind a NAT or a strict firewall.
    if (options.refuseActive)
        conf += "port_enable=NO\n";
    if (options.refusePassive)
        conf += "pasv_enable=NO\n";
    if (options.maxPerAddress > 0)
        conf += "max_per_ip=" + std::to_string(options.maxPerAddress) + "\n";
    // Shared by both TLS modes. Login and data are forced onto TLS, so a client that stays in
    // clear text is refused instead of passing a TLS test unnoticed.
    if (options.tls != FtpServerTls::None)
        conf += "ssl_enable=YES\nallow_anon_ssl=YES\n"
                "rsa_cert_file=" +
                certFile + "\nrsa_private_key_file=" + keyFile +
                "\n"
                "force_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\nrequire_ssl_reuse=YES\n";
    // Comes on top of the block above: Implicit needs the same certificate and the same forcing,
    // and differs in when the handshake starts.
    if (options.tls == FtpServerTls::Implicit)
        conf += "implicit_ssl=YES\n";
    return conf;
}

// Anonymous sessions as the "ftp" user, the digest module answering HASH and the X commands,
// and TLS as vsftpd's fixture has it (required, with session reuse on data connections).
std::string ProftpdConfig(const std::string& base, const std::string& modules, int port,
                          int pasvFirst, const FtpServerOptions& options,
                          const std::string& certFile, const std::string& keyFile) {
    // The pid file, scoreboard and logs all go under base, so servers running side by side do not
    // share state.
    std::string conf = "ServerType standalone\nDefaultServer on\nPort " + std::to_string(port) +
                       "\n"
                       "DefaultAddress " +
                       std::string(options.ipv6 ? "::1" : "127.0.0.1") +
                       "\n"
                       "SocketBindTight on\nUseIPv6 " +
                       (options.ipv6 ? "on" : "off") +
                       "\n"
                       "User root\nGroup root\nAuthOrder mod_auth_unix.c\n"
                       "ModulePath " +
                       modules + "\nLoadModule mod_digest.c\n" +
                       (options.tls != FtpServerTls::None ? "LoadModule mod_tls.c\n" : "") +
                       "PidFile " + base + "/proftpd.pid\nScoreboardFile " + base +
                       "/scoreboard\n"
                       "DelayTable none\nWtmpLog off\nTransferLog none\nUseReverseDNS off\n"
                       "SystemLog " +
                       base +
                       "/system.log\n"
                       "PassivePorts " +
                       std::to_string(pasvFirst) + " " +
                       std::to_string(pasvFirst + kPassivePorts - 1) +
                       "\n"
                       "MaxInstances 50\nDigestEngine on\n";
    // The option counts bytes, so it is divided by 1024 as a double: 51200 becomes "50.000000",
    // and a rate of 512 stays 0.500000 where an integer division would give 0.
    if (options.maxRate > 0) // in KiB a second
        conf +=
            "TransferRate RETR,STOR,APPE " + std::to_string(double(options.maxRate) / 1024) + "\n";
    if (options.tls != FtpServerTls::None)
        conf += "TLSEngine on\nTLSRequired on\nTLSProtocol TLSv1.2 TLSv1.3\n"
                "TLSRSACertificateFile " +
                certFile + "\nTLSRSACertificateKeyFile " + keyFile +
                "\nTLSVerifyClient off\nTLSLog " + base + "/tls.log\n";
    if (options.tls == FtpServerTls::Implicit)
        conf += "TLSOptions UseImplicitSSL\n";
    // The session's root is the same base/root folder the other servers use, so "pub/" + name
    // means the same file for every kind. The alias lets a client log in as "anonymous" while the
    // session runs as ftp.
    conf += "<Anonymous " + base +
            "/root>\n"
            "  User ftp\n  Group nogroup\n  UserAlias anonymous ftp\n"
            "  RequireValidShell off\n  AllowOverwrite on\n  AllowStoreRestart on\n"
            "  <Limit WRITE>\n    AllowAll\n  </Limit>\n"
            "</Anonymous>\n";
    return conf;
}

} // namespace

// Kinds that are not unpacked have no relative path and give an empty string, as does a program
// that is absent or not executable. Callers need to test only for empty.
std::string UnpackedProgram(FtpServerKind kind) {
    const char* relative = kind == FtpServerKind::Proftpd    ? "/usr/sbin/proftpd"
                           : kind == FtpServerKind::PureFtpd ? "/usr/sbin/pure-ftpd"
                                                             : nullptr;
    if (relative == nullptr)
        return {};
    // A variable that is set but empty counts as unset and falls back to the build-servers folder
    // of the source tree.
    const char* given = std::getenv("SPEDORA_SERVERS");
    const std::string program =
        (given && *given ? std::string(given)
                         : std::string(SPEDORA_SOURCE_DIR) + "/build-servers") +
        relative;
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
}

const char* FtpServerKindName(FtpServerKind kind) {
    // Has no default label, so a compiler can warn when a new enumerator lacks a name. The return
    // after it serves values outside the enumeration.
    switch (kind) {
    case FtpServerKind::Vsftpd: return "vsftpd";
    case FtpServerKind::Pyftpdlib: return "pyftpdlib";
    case FtpServerKind::Proftpd: return "proftpd";
    case FtpServerKind::PureFtpd: return "pure-ftpd";
    }
    return "?";
}

// The order matters: the start methods hand dir() to the ftp user and pass on the certificate
// paths, so folders and certificate must exist first. If a start method throws, this destructor
// does not run, but the members already built are still destroyed.
FtpServer::FtpServer(FtpServerKind kind, FtpServerOptions options)
    : kind_(kind), options_(options) {
    MakeFolder(base_.file("root"), 0755);
    MakeFolder(dir(), 0755);
    if (options_.tls != FtpServerTls::None)
        makeCertificate();
    if (kind_ == FtpServerKind::Vsftpd)
        startVsftpd();
    else if (kind_ == FtpServerKind::Proftpd)
        startProftpd();
    else if (kind_ == FtpServerKind::PureFtpd)
        startPureFtpd();
    else
        startPyftpdlib();
}

FtpServer::~FtpServer() {
    // Stops the server while its folder still exists. The member order keeps to this as well:
    // base_ is declared before process_ and is therefore destroyed after it.
    process_.stop();
}

std::string FtpServer::dir() const {
    return base_.file("root/pub");
}

std::string FtpServer::remote(const std::string& name) const {
    return "pub/" + name;
}

// Giving a file to another user takes root, which the other three fixtures demand at start. The
// pyftpdlib one does not, so there the file keeps the owner that wrote it.
void FtpServer::putFile(const std::string& name, const std::string& bytes) const {
    const std::string path = dir() + "/" + name;
    // Creation is subject to the umask, so the read permission for the server's user is set
    // explicitly afterwards.
    WriteWholeFile(path, bytes);
    ::chmod(path.c_str(), 0644);
    // Owned by the serving user, so an upload may overwrite or append to it.
    if (kind_ != FtpServerKind::Pyftpdlib) {
        FtpAccount ftp = FtpUser();
        if (::chown(path.c_str(), ftp.uid, ftp.gid) != 0)
            throw std::runtime_error("cannot hand " + path + " to the ftp user");
    }
}

std::string FtpServer::readFile(const std::string& name) const {
    return ReadWholeFile(dir() + "/" + name);
}

bool FtpServer::hasFile(const std::string& name) const {
    // Also true for a folder of that name, since only existence is tested.
    return std::filesystem::exists(dir() + "/" + name);
}

std::string FtpServer::certificateFile() const {
    return base_.file("cert.pem");
}

void FtpServer::makeCertificate() {
    // The paths are fixed within the base folder; the config builders and command lines name the
    // same two files, so a change here must be made there too.
    fingerprint_ = MakeSelfSignedCertificate(certificateFile(), base_.file("key.pem"),
                                             options_.certificateNames);
}

std::string MakeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile,
                                      const std::string& names) {
    // "-nodes" leaves the key without a passphrase, so a server can load it unattended. The names
    // go into subjectAltName, where TLS clients look for the host they connected to.
    ProcessResult made =
        RunProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Spedora test server", "-addext", "subjectAltName=" + names,
                    "-keyout", keyFile, "-out", certFile});
    if (made.exitCode != 0)
        throw std::runtime_error("cannot make a test certificate: " + made.output);
    ::chmod(keyFile.c_str(), 0600);
    // Reads the certificate back from the file, so the fingerprint belongs to what the server will
    // load.
    ProcessResult print =
        RunProcess({"openssl", "x509", "-in", certFile, "-noout", "-fingerprint", "-sha256"});
    // The tool prints a label, an equals sign and the value: from "sha256 Fingerprint=AB:CD" the
    // part after the sign, "AB:CD", is kept. Without a sign there is nothing to return, which
    // counts as a failure even at exit code 0.
    const std::size_t equals = print.output.find('=');
    if (print.exitCode != 0 || equals == std::string::npos)
        throw std::runtime_error("cannot read the test certificate: " + print.output);
    std::string fingerprint = print.output.substr(equals + 1);
    // Drops the line end, which would make comparisons with a fingerprint fail. The test for empty
    // must come first, as back() on an empty string is undefined.
    while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r'))
        fingerprint.pop_back();
    return fingerprint;
}

// An unreadable log gives an empty string instead of an exception: the start methods call this
// while composing their own error, and a throw here would replace the real reason.
std::string FtpServer::log() const {
    try {
        return ReadWholeFile(base_.file("server.log"));
    } catch (const std::runtime_error&) {
        return {};
    }
}

void FtpServer::startVsftpd() {
    // Tested before the chown calls below, so that a run without root fails with this reason and
    // not with a permission error.
    if (::geteuid() != 0)
        throw std::runtime_error("vsftpd fixture: vsftpd runs only as root");
    // vsftpd refuses an anonymous root that its user can write: root stays root's, pub is ftp's.
    FtpAccount ftp = FtpUser();
    if (::chown(dir().c_str(), ftp.uid, ftp.gid) != 0)
        throw std::runtime_error("vsftpd fixture: cannot hand " + dir() + " to the ftp user");
    // Must be the folder that secure_chroot_dir names in the config.
    MakeFolder("/var/run/vsftpd/empty", 0755);
    // Written in every case, but the config refers to it only when refuseLogin is set.
    WriteWholeFile(base_.file("user_list"), "nobody-may-log-in\n");
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = FreeLoopbackPort();
        // Rewritten on each try because the ports are part of the file. pasvFirst_ is assigned
        // inside the call, so it matches the config of the latest try.
        WriteWholeFile(base_.file("vsftpd.conf"),
                       VsftpdConfig(base_.file("root"), base_.file("user_list"), port_,
                                    (pasvFirst_ = FreeLoopbackPortRange(kPassivePorts)), options_,
                                    certificateFile(), base_.file("key.pem")));
        ::chmod(base_.file("vsftpd.conf").c_str(), 0600);
        launch({"/usr/sbin/vsftpd", base_.file("vsftpd.conf")});
        // launch returns normally also when the process has ended, so this test separates success
        // from a try worth repeating.
        if (process_.running())
            return;
    }
    throw std::runtime_error("vsftpd fixture: vsftpd did not start: " + log());
}

std::string FtpServer::user() const {
    const std::string account = namedAccount();
    // For "spedora:spedora-test" the colon is at index 7: the name is characters 0 to 6, and
    // password() starts at index 8. Only the first colon splits, so a password may contain more of
    // them.
    return account.empty() ? "anonymous" : account.substr(0, account.find(':'));
}

std::string FtpServer::password() const {
    const std::string account = namedAccount();
    return account.empty() ? "guest@example.org" : account.substr(account.find(':') + 1);
}

std::string FtpServer::namedAccount() const {
    // An account given in the options comes before the built-in one of pure-ftpd. For other kinds
    // without an account the result is empty, which user() and password() turn into the anonymous
    // login.
    if (!options_.account.empty())
        return options_.account;
    return kind_ == FtpServerKind::PureFtpd ? kPureAccount : std::string();
}

void FtpServer::startPureFtpd() {
    const std::string program = UnpackedProgram(FtpServerKind::PureFtpd);
    if (program.empty())
        throw std::runtime_error("pure-ftpd fixture: no pure-ftpd (run scripts/fetch-servers.sh)");
    if (::geteuid() != 0)
        throw std::runtime_error("pure-ftpd fixture: pure-ftpd runs only as root");
    // Options this fixture cannot honour end the start at once. Ignoring them would let a test run
    // against a server that lacks the very condition it asks for.
    if (options_.refuseLogin || options_.maxRate > 0 || options_.refuseActive ||
        options_.refusePassive || options_.ipv6 || options_.tls == FtpServerTls::Implicit ||
        options_.maxPerAddress > 0)
        throw std::runtime_error("pure-ftpd fixture: option not supported");
    // Explicit TLS: clear sessions are refused, and so are clear data connections.
    std::vector<std::string> tls;
    if (options_.tls == FtpServerTls::Explicit) {
        makeCertificate();
        tls = {"-Y", "3", "-2", certificateFile() + "," + base_.file("key.pem")};
    }
    FtpAccount ftp = FtpUser();
    // Mode 0711 on the base folder lets the ftp user pass through to root/pub without being able
    // to list the folder.
    if (::chown(dir().c_str(), ftp.uid, ftp.gid) != 0 || ::chmod(base_.path().c_str(), 0711) != 0)
        throw std::runtime_error("pure-ftpd fixture: cannot hand " + dir() + " to the ftp user");
    // The account lives in a database of its own, compiled by the package's own tool. Its
    // password is a SHA-512 crypt: the tool's default (argon2) takes seconds to check on a
    // busy machine, longer than a login may wait.
    ProcessResult hashed =
        RunProcess({"openssl", "passwd", "-6", "-salt", "spedoratest", password()});
    // Takes the first line only, as a line end inside the hash would break the account line. The
    // "$6$" prefix marks a SHA-512 crypt; the test catches a tool that succeeds but prints
    // something else.
    std::string hash = hashed.output.substr(0, hashed.output.find('\n'));
    if (hashed.exitCode != 0 || hash.rfind("$6$", 0) != 0)
        throw std::runtime_error("pure-ftpd fixture: cannot hash the password: " + hashed.output);
    // The account carries the ids of the ftp user, the same owner putFile gives its files, so a
    // session may overwrite or append to them.
    WriteWholeFile(base_.file("passwd"), user() + ":" + hash + ":" + std::to_string(ftp.uid) + ":" +
                                             std::to_string(ftp.gid) + "::" + base_.file("root") +
                                             "/./::::::::::::\n");
    // Going up twice from ".../usr/sbin/pure-ftpd" gives ".../usr", so the tool is
    // ".../usr/bin/pure-pw" from the same unpacked package.
    const std::string purePw =
        std::filesystem::path(program).parent_path().parent_path().string() + "/bin/pure-pw";
    ProcessResult made =
        RunProcess({purePw, "mkdb", base_.file("pure.pdb"), "-f", base_.file("passwd")});
    if (made.exitCode != 0)
        throw std::runtime_error("pure-ftpd fixture: cannot make the account: " + made.output);
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = FreeLoopbackPort();
        const int pasvFirst = pasvFirst_ = FreeLoopbackPortRange(kPassivePorts);
        // This server takes its settings as arguments, so new ports need a new list and no file.
        // "-E" turns anonymous logins off, which is why namedAccount() has a default for this
        // kind.
        std::vector<std::string> argv = {program,
                                         "-S",
                                         "127.0.0.1," + std::to_string(port_),
                                         "-l",
                                         "puredb:" + base_.file("pure.pdb"),
                                         "-E",
                                         "-A",
                                         "-H",
                                         "-P",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(pasvFirst) + ":" +
                                             std::to_string(pasvFirst + kPassivePorts - 1)};
        // Adds nothing unless explicit TLS was asked for.
        argv.insert(argv.end(), tls.begin(), tls.end());
        launch(argv);
        if (process_.running())
            return;
    }
    throw std::runtime_error("pure-ftpd fixture: pure-ftpd did not start: " + log());
}

void FtpServer::startProftpd() {
    const std::string program = UnpackedProgram(FtpServerKind::Proftpd);
    if (program.empty())
        throw std::runtime_error("proftpd fixture: no proftpd (run scripts/fetch-servers.sh)");
    if (::geteuid() != 0)
        throw std::runtime_error("proftpd fixture: proftpd runs only as root");
    // Refused up front, before anything is started. An account is among them because the config
    // built for this server offers only the anonymous login.
    if (options_.refuseLogin || options_.refuseActive || options_.refusePassive ||
        !options_.account.empty() || options_.maxPerAddress > 0)
        throw std::runtime_error("proftpd fixture: option not supported");
    FtpAccount ftp = FtpUser();
    if (::chown(dir().c_str(), ftp.uid, ftp.gid) != 0)
        throw std::runtime_error("proftpd fixture: cannot hand " + dir() + " to the ftp user");
    // proftpd enters the anonymous root as the ftp user: the folders above must let it pass.
    if (::chmod(base_.path().c_str(), 0711) != 0)
        throw std::runtime_error("proftpd fixture: cannot open " + base_.path() +
                                 " to the ftp user");
    // The modules stand beside the program, as the package lays them out.
    const std::string modules =
        std::filesystem::path(program).parent_path().parent_path().string() + "/lib/proftpd";
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = FreeLoopbackPort();
        WriteWholeFile(base_.file("proftpd.conf"),
                       ProftpdConfig(base_.path(), modules, port_,
                                     (pasvFirst_ = FreeLoopbackPortRange(kPassivePorts)), options_,
                                     certificateFile(), base_.file("key.pem")));
        // "--nodaemon" keeps the server in the started process; if it detached, launch would see
        // its child end and take that for a failed start.
        launch({program, "--nodaemon", "--config", base_.file("proftpd.conf")});
        if (process_.running())
            return;
    }
    throw std::runtime_error("proftpd fixture: proftpd did not start: " + log());
}

void FtpServer::startPyftpdlib() {
    if (options_.maxPerAddress > 0)
        throw std::runtime_error("pyftpdlib fixture: option not supported");
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = FreeLoopbackPort();
        const int pasvFirst = pasvFirst_ = FreeLoopbackPortRange(kPassivePorts);
        std::vector<std::string> argv = {
            "/usr/bin/python3", SPEDORA_PYFTPD_SCRIPT,
            "--root",           base_.file("root"),
            "--port",           std::to_string(port_),
            "--pasv-first",     std::to_string(pasvFirst),
            "--pasv-last",      std::to_string(pasvFirst + kPassivePorts - 1)};
        // The switches below are added only for options that are set.
        if (options_.maxRate > 0) {
            argv.push_back("--max-rate");
            argv.push_back(std::to_string(options_.maxRate));
        }
        if (options_.refuseLogin)
            argv.push_back("--refuse-login");
        if (!options_.account.empty())
            argv.insert(argv.end(), {"--account", options_.account});
        if (options_.ipv6) {
            argv.push_back("--host");
            argv.push_back("::1");
        }
        // Thrown before launch on the first pass, so no server is left running by this refusal.
        if (options_.tls == FtpServerTls::Implicit)
            throw std::runtime_error("pyftpdlib fixture: no implicit TLS");
        if (options_.tls == FtpServerTls::Explicit)
            argv.insert(argv.end(), {"--cert", certificateFile(), "--key", base_.file("key.pem")});
        launch(argv);
        if (process_.running())
            return;
    }
    throw std::runtime_error("pyftpdlib fixture: the server did not start: " + log());
}

// Starts the server and waits until it listens, or until it ends (a port taken meanwhile:
// the caller retries on other ports).
void FtpServer::stop() {
    // The listening process goes first, so that no client can connect anew while the remaining
    // connections are cut. port_ and pasvFirst_ keep their values for that filter and for
    // restart().
    process_.stop();
    // Some servers run their sessions in processes of their own (vsftpd): as with a machine
    // that went down, their connections go too.
    cutConnections();
}

void FtpServer::restart() {
    stop();
    // The ports stay the same, as they stand in the arguments or in the config file these name.
    // Here launch receives a reference to argv_ itself; its assignment is then a self-assignment,
    // which leaves the list unchanged.
    launch(argv_);
}

int FtpServer::cutConnections() const {
    // The kernel resets both ends of every connection to the control port and the passive
    // ports, as a dropped link does (ss -K needs root and a kernel with socket destruction).
    const std::string ports =
        "( sport = :" + std::to_string(port_) + " or dport = :" + std::to_string(port_) +
        " or ( sport >= :" + std::to_string(pasvFirst_) +
        " and sport <= :" + std::to_string(pasvFirst_ + kPassivePorts - 1) + " ) )";
    // The filter is one argument with no shell in between, so its parentheses and ">=" need no
    // quoting.
    const ProcessResult result = RunProcess({"ss", "-K", "-t", "-n", ports});
    int cut = 0;
    std::size_t at = 0;
    // Counts the sockets listed as established; those in other states are not counted. Moving on
    // by 5, the length of "ESTAB", keeps the loop from finding the same place again.
    while ((at = result.output.find("ESTAB", at)) != std::string::npos) {
        ++cut;
        at += 5;
    }
    return cut;
}

// Has three outcomes: it returns with the process running once the port is open, returns with it
// not running if it ended early, or throws at the deadline. Callers must check process_.running()
// to tell the first two apart.
void FtpServer::launch(const std::vector<std::string>& argv) {
    argv_ = argv;
    process_.start(argv, base_.file("server.log"));
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (process_.running()) {
        // Asks about this process and not just the port, so a stranger listening on the same
        // number is not taken for the server.
        if (ProcessListensOn(process_.pid(), port_))
            return;
        if (std::chrono::steady_clock::now() > deadline) {
            // Stopped before the throw, so the hung server does not go on running and its log is
            // complete when the message is built.
            process_.stop();
            throw std::runtime_error(std::string(FtpServerKindName(kind_)) +
                                     " fixture: the server never listened on port " +
                                     std::to_string(port_) + ": " + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace testsupport
