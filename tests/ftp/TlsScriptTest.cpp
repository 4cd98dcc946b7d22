// TLS against the scripted peer: refused AUTH in each mode (what is sent after it), a plain
// server met with implicit TLS, and a download whose TLS stream ends with or without
// close_notify.
#include "FtpServer.h"
#include "FtpTestFixture.h"
#include "Ipv6Loopback.h"

#include <algorithm>

namespace {

// A TLS login as the client makes it: PBSZ and PROT go with USER (refused before the password
// here, as many servers do) and again with PASS.
const std::string TlsLogin = R"({"cmd":"USER","reply":["331 Password"]},
    {"cmd":"PBSZ","reply":["530 Log in first"]},{"cmd":"PROT","reply":["530 Log in first"]},
    {"cmd":"PASS","reply":["230 In"]},)";

using Strings = std::vector<std::string>;

struct AuthCase {
    const char* name;
    TFtpSecurity security;
    // Null when the client is expected to send no AUTH; the script then has no step for it.
    const char* authReply;
    Strings commands; // everything the peer received
    // Left at its default where connecting and disconnecting should succeed.
    Outcome outcome;
};
// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const AuthCase& c, std::ostream* os) {
    *os << c.name;
}

// With optional TLS, a refused AUTH is followed by the plain login. With required TLS, AUTH is the
// last command of the session, and the error carries the server's line with its CR LF.
const AuthCase AuthCases[] = {
    {"AutoGoesOnInTheClearAfter530",
     TFtpSecurity::FsExplicitIfAvailable,
     "530 Not here",
     {"AUTH TLS", "USER anonymous", "PASS guest@example.org", "QUIT"},
     {}},
    {"AutoGoesOnInTheClearAfter431",
     TFtpSecurity::FsExplicitIfAvailable,
     "431 Unavailable",
     {"AUTH TLS", "USER anonymous", "PASS guest@example.org", "QUIT"},
     {}},
    {"RequireSendsNothingAfter500",
     TFtpSecurity::FsExplicitRequired,
     "500 AUTH unknown",
     {"AUTH TLS"},
     {"FTPException", "TLS required, but the server refused AUTH TLS: 500 AUTH unknown\r\n"}},
    // Not a refusal, not an acceptance either: required TLS does not go on without it.
    {"RequireRefusesAnOddAnswer",
     TFtpSecurity::FsExplicitRequired,
     "334 Whatever",
     {"AUTH TLS"},
     {"FTPException", "TLS required, but the server refused AUTH TLS: 334 Whatever\r\n"}},
    {"NoneSendsNoAuth",
     TFtpSecurity::FsNone,
     nullptr,
     {"USER anonymous", "PASS guest@example.org", "QUIT"},
     {}},
};

class RefusedAuthTest : public FtpClientTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(RefusedAuthTest, SendsNoSecretInTheClearWhenTlsIsRequired) {
    const AuthCase& c = GetParam();
    std::string steps = R"({"send":["220 Ready"]},)";
    // Without this step the script goes straight from the greeting to USER, as the FsNone case
    // needs.
    if (c.authReply)
        steps += R"({"cmd":"AUTH","reply":[")" + std::string(c.authReply) + R"("]},)";
    steps += R"({"cmd":"USER","reply":["331 Password"]},{"cmd":"PASS","reply":["230 In"]})";
    ScriptedPeer peer(Scenario(steps));
    Target(peer.port());
    ftp->Security = c.security;

    // Disconnect is in the same attempt as Connect, so it is skipped when Connect throws. That is
    // why the lists of the refused cases hold no QUIT.
    const Outcome outcome = Attempt([&] {
        ftp->Connect();
        ftp->Disconnect();
    });
    EXPECT_EQ(outcome.kind, c.outcome.kind);
    EXPECT_EQ(outcome.message, c.outcome.message);
    // The whole list is compared, so a USER or PASS sent after a refusal under required TLS fails
    // the test.
    EXPECT_EQ(peer.commands(), c.commands);
    EXPECT_FALSE(ftp->Connected);
    // Holds for the successful cases too: none of them ends up with TLS.
    EXPECT_EQ(ftp->Tls(), nullptr);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, RefusedAuthTest, ::testing::ValuesIn(AuthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A peer with a certificate that names 127.0.0.1, trusted through TlsCaFile.
class TlsPeerTest : public FtpClientTest {
protected:
    // The fixture is built anew for each test, so each one gets its own certificate. `dir` is
    // declared further down but is already constructed when this body runs.
    TlsPeerTest() {
        testsupport::MakeSelfSignedCertificate(dir.file("cert.pem"), dir.file("key.pem"),
                                               "IP:127.0.0.1");
    }

    // `curve`, when given, is the one group the peer takes for key exchange.
    std::string TlsScenario(const std::string& steps, bool implicit,
                            const std::string& curve = "") {
        // The quote after the key path comes from whichever piece follows. Without a curve, the
        // last piece closes it; with "secp384r1", the middle piece closes the path and opens the
        // curve's value, giving "key":"...","curve":"secp384r1"}, and the last piece closes that
        // instead.
        return R"({"deadline":6,"implicit":)" + std::string(implicit ? "true" : "false") +
               R"(,"tls":{"cert":")" + dir.file("cert.pem") + R"(","key":")" + dir.file("key.pem") +
               (curve.empty() ? "" : R"(","curve":")" + curve) + R"("},"steps":[)" + steps + "]}";
    }

    // To be called before Connect, which needs the port, the mode and the CA file. The self-signed
    // certificate serves as its own CA, so the checks pass without changing the trust store of the
    // machine.
    void Configure(int port, TFtpSecurity security) {
        Target(port);
        ftp->Security = security;
        ftp->TlsCaFile = dir.file("cert.pem");
        ftp->Passive = true;
    }

    // Holds the certificate and key, and also the files that the transfer tests send and receive.
    testsupport::TempDir dir;
};

TEST_F(TlsPeerTest, ImplicitTlsAgainstAPlainServerFailsBeforeTheLogin) {
    ScriptedPeer peer(Scenario(LoginSteps));
    Configure(peer.port(), TFtpSecurity::FsImplicit);
    const Outcome outcome = Attempt([&] { ftp->Connect(); });
    EXPECT_EQ(outcome.kind, "ESockError");
    // Just the start of the message is compared, as the rest may carry the TLS library's own
    // wording.
    EXPECT_EQ(outcome.message.rfind("TLS handshake failed", 0), 0u) << outcome.message;
    // The peer's record need not be empty, but no line of it may contain PASS.
    for (const std::string& command : peer.commands())
        EXPECT_EQ(command.find("PASS"), std::string::npos) << command;
    EXPECT_FALSE(ftp->Connected);
}

TEST_F(TlsPeerTest, AHandshakeThatNeverEndsTimesOut) {
    // The peer reads and never answers: the client's ClientHello goes unanswered.
    ScriptedPeer peer(Scenario(R"({"silent":true})"));
    Configure(peer.port(), TFtpSecurity::FsImplicit);
    // Set before Connect, because the wait being tested happens inside it.
    ftp->TimeOut = 300;
    const Outcome outcome = Attempt([&] { ftp->Connect(); });
    EXPECT_EQ(outcome.kind, "ESockError");
    EXPECT_EQ(outcome.message, "TLS handshake timed out");
    EXPECT_FALSE(ftp->Connected);
}

TEST_F(TlsPeerTest, ExplicitTlsProtectsTheLoginAndReportsTheCipher) {
    // The peer turns to TLS after its 234 reply, so USER and everything after it travel encrypted.
    // The script refuses the first PBSZ and PROT with 530 and accepts the second pair after PASS.
    ScriptedPeer peer(TlsScenario(R"({"send":["220 Ready"]},
        {"cmd":"AUTH","reply":["234 Go ahead"],"starttls":true},
        )" + TlsLogin + R"(
        {"cmd":"PBSZ","reply":["200 PBSZ=0"]},{"cmd":"PROT","reply":["200 Private"]})",
                                  false));
    Configure(peer.port(), TFtpSecurity::FsExplicitRequired);
    ftp->Connect();
    // An ASSERT, since the next line dereferences the session.
    ASSERT_NE(ftp->Tls(), nullptr);
    EXPECT_TRUE(Reported("TLS: " + ftp->Tls()->Version() + ", " + ftp->Tls()->Cipher()));
    ftp->Disconnect();
    EXPECT_EQ(peer.commands(), Strings({"AUTH TLS", "USER anonymous", "PBSZ 0", "PROT P",
                                        "PASS guest@example.org", "PBSZ 0", "PROT P", "QUIT"}));
    // PBSZ and PROT go with USER and again with PASS: no round trip of their own.
    EXPECT_EQ(peer.sameTrip(), Strings({"PBSZ 0", "PROT P", "PBSZ 0", "PROT P"}));
}

// A server that asks no password answers PBSZ and PROT in the trip of USER: they count.
TEST_F(TlsPeerTest, ALoginWithoutPasswordIsProtectedInTheTripOfUser) {
    // Implicit TLS, so the script has no AUTH step. The 230 to USER already completes the login.
    ScriptedPeer peer(TlsScenario(R"({"send":["220 Ready"]},
        {"cmd":"USER","reply":["230 In"]},
        {"cmd":"PBSZ","reply":["200 PBSZ=0"]},{"cmd":"PROT","reply":["200 Private"]})",
                                  true));
    Configure(peer.port(), TFtpSecurity::FsImplicit);
    ftp->Connect();
    ftp->Disconnect();
    // No PASS and no second PBSZ and PROT: the 200 replies to the first pair are taken as final.
    EXPECT_EQ(peer.commands(), Strings({"USER anonymous", "PBSZ 0", "PROT P", "QUIT"}));
    EXPECT_EQ(peer.sameTrip(), Strings({"PBSZ 0", "PROT P"}));
}

TEST_F(TlsPeerTest, RefusedProtIsAFailureUnlessTlsIsOptional) {
    // One client object serves both passes, so the second also relies on the failed Connect of the
    // first leaving it usable.
    for (TFtpSecurity security : {TFtpSecurity::FsImplicit, TFtpSecurity::FsExplicitIfAvailable}) {
        const bool implicit = security == TFtpSecurity::FsImplicit;
        // The implicit script leaves out AUTH. In both scripts PROT is answered twice, with 530
        // before the password and 536 after it, and it is the 536 that decides.
        ScriptedPeer peer(TlsScenario(
            std::string(implicit ? R"({"send":["220 Ready"]},)" : R"({"send":["220 Ready"]},
                   {"cmd":"AUTH","reply":["234 Go ahead"],"starttls":true},)") +
                TlsLogin + R"(
                   {"cmd":"PBSZ","reply":["200 PBSZ=0"]},{"cmd":"PROT","reply":["536 No"]})",
            implicit));
        Configure(peer.port(), security);
        const Outcome outcome = Attempt([&] { ftp->Connect(); });
        if (implicit) {
            // Connect itself fails here although the password was accepted, so this branch has
            // nothing to disconnect.
            EXPECT_EQ(outcome.message, "The server refused encrypted data connections: 536 No\r\n");
        } else {
            EXPECT_EQ(outcome.kind, "");
            EXPECT_TRUE(Reported("The server refused PROT P: data connections stay unencrypted"));
            ftp->Disconnect();
        }
    }
}

struct EndCase {
    const char* name;
    // In the download test the peer cuts the TLS stream short; in the upload test the client
    // aborts.
    bool truncate;
};

class TlsDownloadEndTest : public TlsPeerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TlsDownloadEndTest, OnlyCloseNotifyEndsADownloadWell) {
    // A TLS record carries at most 16384 bytes, so the file spans at least 19 records and a cut
    // stream can have delivered a good part of it.
    const int size = 300000;
    // The peer answers "226 Done" in both cases, so the server's reply cannot tell them apart: the
    // client has to notice the missing close_notify by itself.
    ScriptedPeer peer(TlsScenario(R"({"send":["220 Ready"]},
        )" + TlsLogin + R"(
        {"cmd":"PBSZ","reply":["200 PBSZ=0"]},{"cmd":"PROT","reply":["200 Private"]},
        {"cmd":"TYPE","reply":["200 Binary"]},
        {"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},
        {"cmd":"RETR","reply":["150 Opening"],"data":{"send_size":)" +
                                      std::to_string(size) + R"(,"tls":true,"truncate":)" +
                                      (GetParam().truncate ? "true" : "false") +
                                      R"(},"after":["226 Done"]})",
                                  true));
    Configure(peer.port(), TFtpSecurity::FsImplicit);
    ftp->Connect();
    // Drops what the login reported, so that the checks below see the events of the download
    // alone.
    events.clear();
    const Outcome outcome = Attempt([&] { ftp->Download("f.bin", dir.file("f.bin")); });
    if (GetParam().truncate) {
        EXPECT_EQ(outcome.kind, "ESockError");
        EXPECT_NE(outcome.message.find("without close_notify"), std::string::npos)
            << outcome.message;
        // The 226 must not lead to a success event when the data was cut short.
        EXPECT_EQ(std::count(events.begin(), events.end(), "success 9"), 0);
    } else {
        EXPECT_EQ(outcome.kind, "") << outcome.message;
        EXPECT_EQ(dir.read("f.bin"), PeerPattern(size));
        // Success has to be the last event, with nothing reported after it.
        EXPECT_EQ(events.back(), "success 9");
    }
}

// The names end up in the test names, as in
// Ends/TlsDownloadEndTest.OnlyCloseNotifyEndsADownloadWell/CutShort.
INSTANTIATE_TEST_SUITE_P(Ends, TlsDownloadEndTest,
                         ::testing::Values(EndCase{"WithCloseNotify", false},
                                           EndCase{"CutShort", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// close_notify only after the whole file: a broken-off upload must look broken to the server.
class TlsUploadEndTest : public TlsPeerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TlsUploadEndTest, OnlyAWholeUploadEndsWithCloseNotify) {
    const bool broken = GetParam().truncate;
    // 8 * 1048576 = 8388608 bytes, large enough for the abort to arrive while the file is still
    // being sent.
    const int size = 8 << 20;
    // The two cases differ in the reply after the data, 426 or 226. The ABOR step is in both
    // scripts, but a whole upload must leave it unused.
    ScriptedPeer peer(TlsScenario(R"({"send":["220 Ready"]},
        )" + TlsLogin + R"(
        {"cmd":"PBSZ","reply":["200 PBSZ=0"]},{"cmd":"PROT","reply":["200 Private"]},
        {"cmd":"TYPE","reply":["200 Binary"]},
        {"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},
        {"cmd":"STOR","reply":["150 Go"],"data":{"recv":true,"tls":true,"await_fin":true},
         "after":[")" + std::string(broken ? "426 Broken" : "226 Stored") +
                                      R"("]},{"cmd":"ABOR","reply":["226 Aborted"]})",
                                  true));
    Configure(peer.port(), TFtpSecurity::FsImplicit);
    dir.write("up.bin", PeerPattern(size));
    if (broken) // as "&Annulla" does, once the data flows
        ftp->OnPacketSent = [this](TObject*) { ftp->Abort(); };
    ftp->Connect();
    const Outcome outcome = Attempt([&] { ftp->Upload(dir.file("up.bin"), "up.bin"); });
    // Runs in its own attempt with the result ignored, because closing after an abort may fail and
    // is not what is tested. It comes before record(), which waits for the peer to end.
    Attempt([&] { ftp->Disconnect(); });
    // The full record is needed here: commands() would leave out the DATA_ERROR and UPLOAD lines.
    const Strings record = peer.record();
    const auto has = [&](const std::string& start) {
        return std::any_of(record.begin(), record.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    if (broken) {
        EXPECT_EQ(outcome.kind, "EAbortError");
        // The peer must have seen the data connection end in an error, and must not have taken the
        // part it received for a finished upload.
        EXPECT_TRUE(has("DATA_ERROR")) << ::testing::PrintToString(record);
        EXPECT_FALSE(has("UPLOAD")) << ::testing::PrintToString(record);
        EXPECT_TRUE(has("CMD ABOR"));
    } else {
        EXPECT_EQ(outcome.kind, "") << outcome.message;
        // The space after the size keeps a longer number that begins with the same digits from
        // matching.
        EXPECT_TRUE(has("UPLOAD " + std::to_string(size) + " "))
            << ::testing::PrintToString(record);
        // The FIN goes with close_notify: a server may wait for it before it answers.
        EXPECT_TRUE(has("FIN_BEFORE_CLOSE_NOTIFY")) << ::testing::PrintToString(record);
        EXPECT_FALSE(has("CMD ABOR"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, TlsUploadEndTest,
                         ::testing::Values(EndCase{"Whole", false}, EndCase{"BrokenOff", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that takes one group only asks the control connection's hello again; the data
// connection then offers that group at once, and costs no second round trip.
TEST_F(TlsPeerTest, ADataConnectionOffersTheGroupTheControlConnectionAgreed) {
    // The last argument limits the peer to the group secp384r1, which the client does not offer a
    // key share for in its first hello.
    ScriptedPeer peer(TlsScenario(R"({"send":["220 Ready"]},
        )" + TlsLogin + R"(
        {"cmd":"PBSZ","reply":["200 PBSZ=0"]},{"cmd":"PROT","reply":["200 Private"]},
        {"cmd":"TYPE","reply":["200 Binary"]},
        {"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},
        {"cmd":"RETR","reply":["150 Opening"],"data":{"send_size":1000,"tls":true},
         "after":["226 Done"]})",
                                  true, "secp384r1"));
    Configure(peer.port(), TFtpSecurity::FsImplicit);
    ftp->Connect();
    const Outcome outcome = Attempt([&] { ftp->Download("f.bin", dir.file("f.bin")); });
    EXPECT_EQ(outcome.kind, "") << outcome.message;
    // Closing the session lets the peer end, so record() need not wait out its limit.
    Attempt([&] { ftp->Disconnect(); });
    const Strings record = peer.record();
    // The RETR line splits the record: hellos before it belong to the control connection, those
    // after it to the data connection.
    const auto retr = std::find(record.begin(), record.end(), "CMD RETR f.bin");
    ASSERT_NE(retr, record.end()) << ::testing::PrintToString(record);
    // Two hellos: the first one, and the one repeated with the group the server asked for.
    EXPECT_EQ(std::count(record.begin(), retr, "CLIENT_HELLO"), 2)
        << ::testing::PrintToString(record);
    // A second hello here would mean that the data connection had not used the group already
    // agreed.
    EXPECT_EQ(std::count(retr, record.end(), "CLIENT_HELLO"), 1)
        << ::testing::PrintToString(record);
}

// The identity checked is the address or name the connection used, in the forms people type.
TEST_F(TlsPeerTest, TheCertificateIsCheckedAgainstTheAddressTheConnectionUsed) {
    // Replaces the certificate made by the constructor, and has to come before the peers start,
    // since they load these files.
    testsupport::MakeSelfSignedCertificate(dir.file("cert.pem"), dir.file("key.pem"),
                                           "IP:127.0.0.1,IP:::1,DNS:localhost");
    struct HostCase {
        const char* host;
        bool ipv6;
    };
    for (const HostCase c :
         {HostCase{"127.1", false}, HostCase{"2130706433", false}, HostCase{"[::1]", true}}) {
        SCOPED_TRACE(c.host);
        if (c.ipv6 && !testsupport::HasIpv6Loopback())
            continue;
        std::string scenario = TlsScenario(R"({"send":["220 Ready"]},)" + TlsLogin +
                                               R"({"cmd":"PBSZ","reply":["200 PBSZ=0"]},
            {"cmd":"PROT","reply":["200 Private"]})",
                                           true);
        // Position 1 is just after the opening brace, so the text becomes
        // {"ipv6":true,"deadline":6,... and remains valid JSON.
        if (c.ipv6)
            scenario.insert(1, R"("ipv6":true,)");
        ScriptedPeer peer(scenario);
        Configure(peer.port(), TFtpSecurity::FsImplicit);
        ftp->Host = c.host;
        bool asked = false;
        // Connecting without an error is not enough: the handler must not have been asked either,
        // which shows that the certificate passed the check by itself.
        ftp->OnCertificateUntrusted = [&](const plat::TlsCertificateInfo&, const std::string&,
                                          bool&) { asked = true; };
        const Outcome outcome = Attempt([&] { ftp->Connect(); });
        EXPECT_EQ(outcome.kind, "") << outcome.message;
        EXPECT_FALSE(asked);
        Attempt([&] { ftp->Disconnect(); });
    }
}

// A named login never goes out in the clear unannounced; the handler may stop it.
TEST_F(FtpClientTest, ANamedLoginInTheClearIsAnnouncedAndCanBeStopped) {
    for (const bool proceed : {true, false}) {
        SCOPED_TRACE(proceed);
        // AUTH is refused, so with optional TLS the login would go on in the clear. That is the
        // moment the handler is asked.
        ScriptedPeer peer(Scenario(R"({"send":["220 Ready"]},{"cmd":"AUTH","reply":["530 No"]},
            {"cmd":"USER","reply":["331 Password"]},{"cmd":"PASS","reply":["230 In"]})"));
        Target(peer.port());
        ftp->Security = TFtpSecurity::FsExplicitIfAvailable;
        // The tests with an anonymous login do not cover this announcement, so a name and password
        // are set.
        ftp->UserID = "alice";
        ftp->Password = "s3cret";
        std::vector<TPlainTextRisk> asked;
        ftp->OnPlainText = [&](TPlainTextRisk risk, bool& go) {
            asked.push_back(risk);
            go = proceed;
        };
        const Outcome outcome = Attempt([&] {
            ftp->Connect();
            ftp->Disconnect();
        });
        // Asked exactly once in both passes, whatever the handler answers.
        EXPECT_EQ(asked, std::vector<TPlainTextRisk>{TPlainTextRisk::Login});
        if (proceed) {
            EXPECT_EQ(outcome.kind, "") << outcome.message;
            EXPECT_EQ(peer.commands(), Strings({"AUTH TLS", "USER alice", "PASS s3cret", "QUIT"}));
        } else {
            EXPECT_EQ(outcome.kind, "FTPException");
            // Stopped before USER, so not even the name has gone out. Connect threw, so Disconnect
            // was skipped and there is no QUIT.
            EXPECT_EQ(peer.commands(), Strings({"AUTH TLS"}));
        }
    }
}

} // namespace
