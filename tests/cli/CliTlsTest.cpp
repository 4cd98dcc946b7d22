// spedora-cli with TLS: the modes against servers that demand TLS and one that has none, the
// trust options, what -v shows, and refused TLS options.
#include "CliRunner.h"
#include "FtpServer.h"

#include <gtest/gtest.h>

namespace clitest {
namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::FtpServerTls;

// Handed to every case through the environment, and searched for in everything the client prints.
const char* const Password = "s3cret-word";

// Lower case without colons: the pin may be written either way.
std::string Plain(std::string fingerprint) {
    // For example "AB:0C" becomes "ab0c"; a SHA-256 fingerprint written as 32 pairs shrinks from
    // 95 to 64 characters. The cast keeps tolower() within the range it is defined for.
    std::string text;
    for (char c : fingerprint)
        if (c != ':')
            text += char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct TlsCliCase {
    const char* name;
    FtpServerTls serverTls;
    std::vector<std::string> options; // "CA" and "PIN" stand for the server's file and pin
    // // 0: the file was stored; 3: refused while connecting or logging in
    int exitCode;
    // // each must appear in standard error; "PIN" inside a text stands for the fingerprint
    std::vector<std::string> errContains;
};
void PrintTo(const TlsCliCase& c, std::ostream* os) {
    *os << c.name;
}

// The table pairs what the server offers with what the user asked for. Where TLS is demanded or
// the certificate cannot be trusted, the client must stop with 3; where TLS is merely preferred or
// checks are waived, it goes on but has to say so.
const TlsCliCase Cases[] = {
    {"RequireWithTheCaFile",
     FtpServerTls::Explicit,
     {"--tls=require", "--ca-file", "CA"},
     0,
     {"AUTH TLS", "TLS: TLSv1.3, TLS_"}},
    {"AutoUsesTlsWhereOffered", FtpServerTls::Explicit, {"--ca-file", "CA"}, 0, {"TLS: TLSv1.3"}},
    {"ImplicitOnItsPort",
     FtpServerTls::Implicit,
     {"--tls", "implicit", "--ca-file", "CA"},
     0,
     {"TLS: TLSv1.3"}},
    {"UnknownIssuerIsRefused",
     FtpServerTls::Explicit,
     {"--tls=require"},
     3,
     {"not trusted: self-signed certificate (SHA-256 fingerprint PIN)"}},
    {"PinnedCertificate", FtpServerTls::Explicit, {"--pin-sha256", "PIN"}, 0, {}},
    {"WrongPin",
     FtpServerTls::Explicit,
     {"--pin-sha256", "0000000000000000000000000000000000000000000000000000000000000000"},
     3,
     {"not trusted: it is not the pinned certificate (SHA-256 fingerprint PIN)"}},
    {"InsecureSaysSoLoudly",
     FtpServerTls::Explicit,
     {"--insecure"},
     0,
     {"WARNING: --insecure", "WARNING: certificate not verified"}},
    {"RequireAgainstAPlainServer",
     FtpServerTls::None,
     {"--tls=require"},
     3,
     {"TLS required, but the server refused AUTH TLS: "}},
    {"AutoAgainstAPlainServer",
     FtpServerTls::None,
     {},
     0,
     {"The server refused AUTH TLS: continuing without encryption"}},
    // Naming the certificate to trust asks for TLS: no fall-back to the clear.
    {"ACaFileRequiresTls",
     FtpServerTls::None,
     {"--ca-file", "CA"},
     3,
     {"TLS required, but the server refused AUTH TLS: "}},
    {"ANamedLoginInTheClearIsWarnedAbout",
     FtpServerTls::None,
     {"-u", "alice"},
     3,
     {"WARNING: no encryption: the password of user 'alice' is sent readable"}},
    {"OffAgainstAServerThatDemandsTls", FtpServerTls::Explicit, {"--tls=off"}, 3, {"530 "}},
};

class CliTls : public ::testing::TestWithParam<TlsCliCase> {};

// Each case sends one file and checks three things: the exit status, the messages, and whether the
// file reached the server. The last shows that a refusal came before any data was stored, not just
// that an error was printed.
TEST_P(CliTls, ConnectsOnlyAsTheOptionsAllow) {
    const TlsCliCase& c = GetParam();
    FtpServer server(FtpServerKind::Vsftpd, {.tls = c.serverTls});
    testsupport::TempDir work;
    work.write("up.bin", testsupport::RandomBytes(200000, 3));

    // The port is always given, so the implicit case too talks to the test server's own port
    // instead of a standard one.
    std::vector<std::string> args = {"-v", "-q", "--passive", "-p", std::to_string(server.port())};
    // A plain server has no certificate of its own: any good CA file will do.
    std::string caFile = server.certificateFile();
    // The file has to be a real certificate: an unreadable one is refused as a usage error with
    // status 2, which would hide the refusal with 3 that these cases are about.
    if (c.serverTls == FtpServerTls::None) {
        caFile = work.file("ca.pem");
        testsupport::MakeSelfSignedCertificate(caFile, work.file("key.pem"), "IP:127.0.0.1");
    }
    // Only an option that equals a placeholder as a whole is replaced. The pin is passed in its
    // plain form, while the messages below are compared with the fingerprint as the server object
    // gives it, so both spellings are exercised.
    for (const std::string& option : c.options)
        args.push_back(option == "CA"    ? caFile
                       : option == "PIN" ? Plain(server.fingerprint())
                                         : option);
    args.insert(args.end(), {"send", "127.0.0.1", "up.bin", server.remote("up.bin")});
    const CliResult result =
        RunCli({.args = args, .cwd = work.path(), .env = {{"SPEDORA_FTP_PASSWORD", Password}}});

    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // Taken by value because the placeholder is replaced in place; the 3 is the length of "PIN".
    // The search is case-sensitive, so "pinned" in the wrong-pin message is left alone.
    for (std::string expected : c.errContains) {
        if (const auto at = expected.find("PIN"); at != std::string::npos)
            expected.replace(at, 3, server.fingerprint());
        EXPECT_NE(result.err.find(expected), std::string::npos)
            << "missing \"" << expected << "\" in:\n"
            << result.err;
    }
    // Holds for every case, failed ones included, although -v shows the dialogue in which the
    // login is sent.
    EXPECT_EQ(result.err.find(Password), std::string::npos) << result.err;
    if (c.exitCode == 0) {
        EXPECT_EQ(server.readFile("up.bin"), work.read("up.bin"));
    } else {
        // A file here would mean that data went over a connection the options had ruled out.
        EXPECT_FALSE(server.hasFile("up.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliTls, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// No server is started, since status 2 marks a command line refused as such, unlike the 3 of a
// failed connection. Some values are wrong in form, others name a file that is missing or holds no
// certificate.
TEST(CliTlsUsage, RefusesBadTlsOptions) {
    // The first element spells out its type so that the plain braced lists after it can be
    // converted to the same one. In the last entry the pin has a valid length and valid digits; it
    // is the combination with `--tls=off` that contradicts itself.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--tls=sometimes"},
                                                {"--tls"},
                                                {"--pin-sha256", "abc"},
                                                {"--insecure=yes"},
                                                {"--ca-file="},
                                                {"--ca-file", "/nonexistent/ca.pem"},
                                                {"--ca-file", "/proc/version"},
                                                {"--tls=off", "--pin-sha256", std::string(64, 'a')}}) {
        std::vector<std::string> args = bad;
        // The words that follow form a valid command, so the TLS option is the only thing left to
        // object to.
        args.insert(args.end(), {"receive", "127.0.0.1", "f.bin"});
        const CliResult result = RunCli({.args = args});
        EXPECT_EQ(result.exitCode, 2) << bad[0] << "\n" << result.err;
        EXPECT_NE(result.err.find("spedora-cli: "), std::string::npos) << result.err;
    }
}

} // namespace
} // namespace clitest
