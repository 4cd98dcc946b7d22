// FTP over TLS through real servers that demand it (vsftpd explicit with session reuse,
// vsftpd implicit, pyftpdlib explicit), in both data modes; and which certificates are trusted.
#include "FtpServer.h"
#include "FtpTestFixture.h"

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::FtpServerTls;
using Strings = std::vector<std::string>;

// The three values make up one server setup and data mode. Six combinations are listed below:
// vsftpd with explicit and implicit TLS, pyftpdlib with explicit TLS only, each once passive and
// once active.
struct TlsServerCase {
    FtpServerKind kind;
    FtpServerTls tls;
    bool passive;
};

// Builds the test name by joining server, TLS mode and data mode without separators, because
// GoogleTest takes no blanks or punctuation in it. Names must also be unique within the suite, so
// two cases may not agree in all three fields.
std::string CaseName(const ::testing::TestParamInfo<TlsServerCase>& info) {
    const TlsServerCase& c = info.param;
    return std::string(testsupport::FtpServerKindName(c.kind)) +
           (c.tls == FtpServerTls::Implicit ? "Implicit" : "Explicit") +
           (c.passive ? "Passive" : "Active");
}

class TlsServerTest : public FtpClientTest, public ::testing::WithParamInterface<TlsServerCase> {
protected:
    // GetParam() is already valid while the fixture is constructed, so the server gets its kind
    // and TLS mode before the test body asks for its port.
    TlsServerTest() : server(GetParam().kind, {.tls = GetParam().tls}) {}

    // All settings must stand before Connect(), which negotiates TLS. The server's own certificate
    // serves as the trust anchor; without one it is refused as self-signed, as the trust cases
    // show.
    void Login() {
        Target(server.port());
        ftp->Passive = GetParam().passive;
        ftp->Security = GetParam().tls == FtpServerTls::Implicit ? TFtpSecurity::FsImplicit
                                                                 : TFtpSecurity::FsExplicitRequired;
        ftp->TlsCaFile = server.certificateFile();
        ftp->Connect();
        // Drops what connecting reported, so that the test compares the events of its transfers
        // alone.
        events.clear();
    }

    std::string Sha(const std::string& path) { return testsupport::Sha256OfFile(path); }

    FtpServer server;
    testsupport::TempDir local;
};

// The uploaded file is the reference for everything after it: it is fetched back whole, then
// fetched again behind a local part, and each result is compared by digest.
TEST_P(TlsServerTest, UploadsDownloadsAndResumesThroughTls) {
    // 1048609 bytes, 33 more than a mebibyte, so the last block of the transfer is a partial one
    // for any power-of-two buffer size above 32.
    const std::string data = testsupport::RandomBytes(1024 * 1024 + 33, 5);
    local.write("up.bin", data);
    Login();
    // Without this check the transfers could pass over a plain connection, where Tls() is null.
    ASSERT_NE(ftp->Tls(), nullptr);
    ftp->Upload(local.file("up.bin"), server.remote("up.bin"));
    ASSERT_TRUE(server.hasFile("up.bin"));
    EXPECT_EQ(Sha(server.dir() + "/up.bin"), Sha(local.file("up.bin")));

    ftp->Download(server.remote("up.bin"), local.file("down.bin"));
    EXPECT_EQ(Sha(local.file("down.bin")), Sha(local.file("up.bin")));

    // The local part holds the first 300003 bytes, so the resume has to fetch the other 748606.
    local.write("part.bin", data.substr(0, 300003));
    ftp->DownloadRestore(server.remote("up.bin"), local.file("part.bin"));
    EXPECT_EQ(Sha(local.file("part.bin")), Sha(local.file("up.bin")));
    // After a resume BytesTotal counts the bytes fetched now, 748606, and not the size of the
    // finished file.
    EXPECT_EQ(ftp->BytesTotal, std::int64_t(data.size() - 300003));
    // In order: the upload (one stop), the download (two stops) and the resume, which reports code
    // 8 where the others report 9.
    EXPECT_EQ(events, Strings({"start", "stop", "success 9", "start", "stop", "stop", "success 9",
                               "start", "stop", "stop", "success 8"}));
    ftp->Disconnect();
    EXPECT_FALSE(ftp->Connected);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TlsServerTest,
    ::testing::Values(TlsServerCase{FtpServerKind::Vsftpd, FtpServerTls::Explicit, true},
                      TlsServerCase{FtpServerKind::Vsftpd, FtpServerTls::Explicit, false},
                      TlsServerCase{FtpServerKind::Vsftpd, FtpServerTls::Implicit, true},
                      TlsServerCase{FtpServerKind::Vsftpd, FtpServerTls::Implicit, false},
                      TlsServerCase{FtpServerKind::Pyftpdlib, FtpServerTls::Explicit, true},
                      TlsServerCase{FtpServerKind::Pyftpdlib, FtpServerTls::Explicit, false}),
    CaseName);

// --- trust ---

enum class Expect { Trusted, Refused };

struct TrustCase {
    const char* name;
    const char* certificateNames; // what the server's certificate names
    const char* host;
    bool caFile;     // the certificate given as a trust anchor
    const char* pin; // "" none, "right" the server's, or a fingerprint
    bool insecure;
    int handlerAnswer; // -1 no handler, 0 refuses, 1 accepts
    Expect expect;
    const char* reason; // in the refusal
};
// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const TrustCase& c, std::ostream* os) {
    *os << c.name;
}

// Covers both hosts the cases connect to, so a refusal with this certificate cannot come from its
// names. Elsewhere matches neither host.
const char* const Local = "DNS:localhost,IP:127.0.0.1";
const char* const Elsewhere = "DNS:elsewhere.example";
// Has the full form of a SHA-256 fingerprint, 32 bytes in hex, so the refusal comes from the
// comparison and not from a malformed pin.
const char* const OtherPin = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:"
                             "77:88:99:AA:BB:CC:DD:EE:FF";

const TrustCase TrustCases[] = {
    {"AnchoredCertificateByAddress", Local, "127.0.0.1", true, "", false, -1, Expect::Trusted, ""},
    {"AnchoredCertificateByName", Local, "localhost", true, "", false, -1, Expect::Trusted, ""},
    {"UnknownIssuer", Local, "127.0.0.1", false, "", false, -1, Expect::Refused,
     "self-signed certificate"},
    {"WrongHostName", Elsewhere, "localhost", true, "", false, -1, Expect::Refused,
     "hostname mismatch"},
    {"WrongAddress", Elsewhere, "127.0.0.1", true, "", false, -1, Expect::Refused,
     "IP address mismatch"},
    {"PinnedWithoutAnchor", Elsewhere, "127.0.0.1", false, "right", false, -1, Expect::Trusted, ""},
    {"WrongPinBeatsAValidChain", Local, "127.0.0.1", true, OtherPin, false, -1, Expect::Refused,
     "it is not the pinned certificate"},
    {"Insecure", Elsewhere, "127.0.0.1", false, "", true, -1, Expect::Trusted, ""},
    {"HandlerAccepts", Local, "127.0.0.1", false, "", false, 1, Expect::Trusted, ""},
    {"HandlerRefuses", Local, "127.0.0.1", false, "", false, 0, Expect::Refused,
     "self-signed certificate"},
};

class TrustTest : public FtpClientTest, public ::testing::WithParamInterface<TrustCase> {
protected:
    testsupport::TempDir local;
};

// Each case starts its own server, because the names in the certificate are fixed when the server
// is created.
TEST_P(TrustTest, TrustsOnlyWhatItShould) {
    const TrustCase& c = GetParam();
    FtpServer server(FtpServerKind::Vsftpd,
                     {.tls = FtpServerTls::Explicit, .certificateNames = c.certificateNames});
    Target(server.port());
    ftp->Host = c.host;
    ftp->Passive = true;
    ftp->Security = TFtpSecurity::FsExplicitRequired;
    if (c.caFile)
        ftp->TlsCaFile = server.certificateFile();
    // The right pin exists only once the server runs, so the table holds the word "right" and the
    // fingerprint is filled in here.
    ftp->TlsPinSha256 = std::string(c.pin) == "right" ? server.fingerprint() : c.pin;
    ftp->TlsInsecure = c.insecure;
    std::string offered;
    if (c.handlerAnswer >= 0)
        ftp->OnCertificateUntrusted = [&](const plat::TlsCertificateInfo& certificate,
                                          const std::string&, bool& accept) {
            // Kept to prove that the handler was asked, and about this server's certificate: if it
            // is not called, offered stays empty and the comparison below fails.
            offered = certificate.sha256;
            accept = c.handlerAnswer == 1;
        };

    // A refusal is thrown by Connect(), which skips the rest. For a trusted certificate the
    // download shows that the data connection is accepted under the same settings too.
    const Outcome outcome = Attempt([&] {
        ftp->Connect();
        server.putFile("small.bin", "through TLS");
        ftp->Download(server.remote("small.bin"), local.file("small.bin"));
    });
    if (c.handlerAnswer >= 0) {
        EXPECT_EQ(offered, server.fingerprint());
    }
    if (c.expect == Expect::Trusted) {
        EXPECT_EQ(outcome.kind, "") << outcome.message;
        EXPECT_EQ(local.read("small.bin"), "through TLS");
        if (c.insecure) {
            // Insecure mode lets the certificate pass but still reports the reason that would have
            // refused it.
            EXPECT_TRUE(Reported("WARNING: certificate not verified (self-signed certificate)"));
        }
        ftp->Disconnect();
    } else {
        EXPECT_EQ(outcome.kind, "ESockError");
        EXPECT_EQ(outcome.message, "Certificate of " + std::string(c.host) +
                                       " not trusted: " + c.reason + " (SHA-256 fingerprint " +
                                       server.fingerprint() + ")");
        EXPECT_FALSE(ftp->Connected);
        // The events were not cleared after connecting, so this is the whole history of a refused
        // connection.
        EXPECT_EQ(events, Strings({"connection failed", "disconnect"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Certificates, TrustTest, ::testing::ValuesIn(TrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The server is created without TLS. With FsExplicitIfAvailable its refusal of AUTH TLS is
// reported and the session goes on in plain FTP, whereas the cases above use FsExplicitRequired.
TEST_F(FtpClientTest, AutoFallsBackToPlainFtpWhereTheServerHasNoTls) {
    FtpServer server(FtpServerKind::Vsftpd);
    testsupport::TempDir local;
    Target(server.port());
    ftp->Security = TFtpSecurity::FsExplicitIfAvailable;
    ftp->Passive = true;
    ftp->Connect();
    EXPECT_EQ(ftp->Tls(), nullptr);
    EXPECT_TRUE(Reported("The server refused AUTH TLS: continuing without encryption"));
    server.putFile("plain.bin", "in the clear");
    ftp->Download(server.remote("plain.bin"), local.file("plain.bin"));
    EXPECT_EQ(local.read("plain.bin"), "in the clear");
    ftp->Disconnect();
}

} // namespace
