// The control connection against the scripted peer: greeting, firewall and proxy steps, login,
// multi-line replies, quit, refused arguments and a server that never answers.
#include "FtpTestFixture.h"

namespace {

using Strings = std::vector<std::string>;

struct LoginCase {
    const char* name;
    std::string steps;
    std::function<void(TNMFTP&, int port)> setUp; // after Target(port)
    Strings commands;
    Outcome outcome;   // of Connect
    Strings events;
    Strings reported;  // level-1 texts that must appear
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

void UseProxy(TNMFTP& ftp, int port, TFirewallType type)
{
    ftp.Host = "ftp.example.org";
    ftp.Proxy = "127.0.0.1";
    ftp.ProxyPort = port;
    ftp.Port = 1; // must not be used
    ftp.FirewallType = type;
}

const LoginCase LoginCases[] = {
    {"ThreeLineGreeting",
     R"({"send":["220-Welcome","  to the test","220 Ready"]},
        {"cmd":"USER","reply":["331 Password please"]},{"cmd":"PASS","reply":["230 In"]})",
     nullptr, {"USER anonymous", "PASS guest@example.org", "QUIT"}, {},
     {"connect", "disconnect"},
     {"220-Welcome\r\n", "  to the test\r\n", "220 Ready\r\n", "USER anonymous", "PASS "}},
    // Laid out as in the protocol's own example: free text, even with digits, inside.
    {"GreetingWithFreeTextLines",
     R"({"send":["220-Welcome","123 is just a line of text","220 Ready"]},
        {"cmd":"USER","reply":["331 Password please"]},{"cmd":"PASS","reply":["230 In"]})",
     nullptr, {"USER anonymous", "PASS guest@example.org", "QUIT"}, {}, {"connect", "disconnect"},
     {"123 is just a line of text\r\n", "220 Ready\r\n"}},
    {"Greeting120ThenReady",
     R"({"send":["120 In a moment","220 Ready"]},{"cmd":"USER","reply":["230 In"]})", nullptr,
     {"USER anonymous", "QUIT"}, {}, {"connect", "disconnect"}, {"120 In a moment\r\n"}},
    // After a time-out nothing more goes out: a late reply would answer the next command.
    {"GreetingNeverComes", R"({"silent":true})",
     [](TNMFTP& f, int) { f.TimeOut = 300; }, {},
     {"ESockError", "Timed out after 300 ms waiting for the greeting"}, {"disconnect"}, {}},
    {"ServerClosesAfterConnecting", R"({"send":[],"close":true})", nullptr, {},
     {"FTPException", "Connection closed by the server while waiting for the greeting"},
     {"disconnect"}, {}},
    {"ReplyNeverComes", R"({"send":["220 Ready"]},{"silent":true})",
     [](TNMFTP& f, int) { f.TimeOut = 300; }, {"USER anonymous"},
     {"ESockError", "Timed out after 300 ms waiting for the reply to USER"}, {"disconnect"}, {}},
    // One reply that never ends: its lines keep coming, slowly or as fast as they can.
    {"EndlessGreetingIsBoundedByTheTimeOut",
     R"({"endless":"220-still coming","every":0.05})", [](TNMFTP& f, int) { f.TimeOut = 600; },
     {}, {"ESockError", "Timed out after 600 ms waiting for the greeting"},
     {"disconnect"}, {}},
    {"EndlessGreetingIsBoundedBySize",
     R"({"endless":"220-)" + std::string(1000, 'x') + R"("})",
     [](TNMFTP& f, int) { f.TimeOut = 0; }, {},
     {"ESockError", "Reply longer than 262144 bytes while waiting for the greeting"},
     {"disconnect"}, {}},
    {"Greeting400IsAccepted", R"({"send":["400 Odd but fine"]},{"cmd":"USER","reply":["230 In"]})",
     nullptr, {"USER anonymous", "QUIT"}, {}, {"connect", "disconnect"}, {}},
    {"Greeting401IsRefused", R"({"send":["401 Go away"]})", nullptr, {"QUIT"},
     {"FTPException", "401 Go away\r\n"}, {"connection failed", "disconnect"}, {"Disconnected"}},
    {"Greeting421IsRefused", R"({"send":["421 Too many users"]})", nullptr, {"QUIT"},
     {"FTPException", "421 Too many users\r\n"}, {"connection failed", "disconnect"},
     {"Disconnected"}},
    {"Greeting650IsRefused", R"({"send":["650 Beyond"]})", nullptr, {"QUIT"},
     {"FTPException", "650 Beyond\r\n"}, {"connection failed", "disconnect"}, {"Disconnected"}},
    {"User230SkipsPassword", R"({"send":["220 Ready"]},{"cmd":"USER","reply":["230 In"]})",
     nullptr, {"USER anonymous", "QUIT"}, {}, {"connect", "disconnect"}, {}},
    {"Pass530IsRefused",
     R"({"send":["220 Ready"]},{"cmd":"USER","reply":["331 Password"]},
        {"cmd":"PASS","reply":["530 Login incorrect"]})",
     nullptr, {"USER anonymous", "PASS guest@example.org", "QUIT"},
     {"FTPException", "530 Login incorrect\r\n"}, {"connection failed", "disconnect"},
     {"Disconnected"}},
    {"ProxyUserNamesTheHost",
     R"({"send":["220 Proxy"]},{"cmd":"USER","reply":["331 Password"]},
        {"cmd":"PASS","reply":["230 In"]})",
     [](TNMFTP& f, int port) { UseProxy(f, port, TFirewallType::FTUser); },
     {"USER anonymous@ftp.example.org", "PASS guest@example.org", "QUIT"}, {},
     {"connect", "disconnect"}, {}},
    {"ProxyOpen",
     R"({"send":["220 Proxy"]},{"cmd":"OPEN","reply":["220 Opened"]},
        {"cmd":"USER","reply":["331 Password"]},{"cmd":"PASS","reply":["230 In"]})",
     [](TNMFTP& f, int port) { UseProxy(f, port, TFirewallType::FtOpen); },
     {"OPEN ftp.example.org", "USER anonymous", "PASS guest@example.org", "QUIT"}, {},
     {"connect", "disconnect"}, {}},
    {"ProxySite",
     R"({"send":["220 Proxy"]},{"cmd":"SITE","reply":["500 Not examined"]},
        {"cmd":"USER","reply":["331 Password"]},{"cmd":"PASS","reply":["230 In"]})",
     [](TNMFTP& f, int port) { UseProxy(f, port, TFirewallType::FtSite); },
     {"SITE ftp.example.org", "USER anonymous", "PASS guest@example.org", "QUIT"}, {},
     {"connect", "disconnect"}, {}},
    {"FirewallLoginComesFirst",
     R"({"send":["220 Firewall"]},{"cmd":"USER","reply":["331 Firewall password"]},
        {"cmd":"PASS","reply":["230 Through"]},{"cmd":"SITE","reply":["200 Site"]},
        {"cmd":"USER","reply":["331 Password"]},{"cmd":"PASS","reply":["230 In"]})",
     [](TNMFTP& f, int port) {
         UseProxy(f, port, TFirewallType::FtSite);
         f.FWAuthenticate = true;
         f.FWUserID = "wall";
         f.FWPassword = "brick";
     },
     {"USER wall", "PASS brick", "SITE ftp.example.org", "USER anonymous",
      "PASS guest@example.org", "QUIT"},
     {}, {"connect", "disconnect"}, {}},
    {"FirewallUserRefused",
     R"({"send":["220 Firewall"]},{"cmd":"USER","reply":["530 Not you"]})",
     [](TNMFTP& f, int) {
         f.FWAuthenticate = true;
         f.FWUserID = "wall";
     },
     {"USER wall", "QUIT"}, {"FTPException", "530 Not you\r\n"},
     {"connection failed", "disconnect"}, {}},
    // The middle line neither begins with a blank nor has '-' fourth: the reply ends there and
    // its last line is taken as the reply to the next command.
    {"MultiLineReplyBrokenInTheMiddle",
     R"({"send":["220 Ready"]},{"cmd":"USER","reply":["331-First","broken middle","331 end"]},
        {"cmd":"PASS","reply":["230 In"]})",
     nullptr, {"USER anonymous", "PASS guest@example.org", "QUIT"}, {},
     {"connect", "disconnect"}, {"331-First\r\n", "broken middle\r\n", "331 end\r\n"}},
    {"AuthenticationNeededFillsTheUser",
     R"({"send":["220 Ready"]},{"cmd":"USER","reply":["331 Password"]},
        {"cmd":"PASS","reply":["230 In"]})",
     [](TNMFTP& f, int) {
         f.UserID.clear();
         f.OnAuthenticationNeeded = [&f](bool&) { f.UserID = "filled"; };
     },
     {"USER filled", "PASS guest@example.org", "QUIT"}, {}, {"connect", "disconnect"}, {}},
};

class LoginTest : public FtpClientTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTest, RunsTheLoginDialogue)
{
    const LoginCase& c = GetParam();
    ScriptedPeer peer(Scenario(c.steps));
    Target(peer.port());
    if (c.setUp)
        c.setUp(*ftp, peer.port());

    const Outcome outcome = Attempt([&] { ftp->Connect(); });
    EXPECT_EQ(outcome.kind, c.outcome.kind);
    EXPECT_EQ(outcome.message, c.outcome.message);
    EXPECT_EQ(ftp->Connected, c.outcome.kind.empty());
    if (ftp->Connected)
        ftp->Disconnect();

    EXPECT_EQ(peer.commands(), c.commands);
    EXPECT_EQ(events, c.events);
    for (const std::string& text : c.reported)
        EXPECT_TRUE(Reported(text)) << "not reported: " << text;
    EXPECT_FALSE(Reported("PASS guest@example.org")) << "a password must never be reported";
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginTest, ::testing::ValuesIn(LoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpClientTest, ConnectWhileConnectedDoesNothing)
{
    ScriptedPeer peer(Scenario(LoginSteps));
    Target(peer.port());
    ftp->Connect();
    ftp->Connect();
    EXPECT_EQ(events, Strings({"connect"}));
    ftp->Disconnect();
    EXPECT_EQ(peer.commands(), Strings({"USER anonymous", "PASS guest@example.org", "QUIT"}));
}

struct QuitCase {
    const char* name;
    const char* reply;
    Outcome outcome;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitTest : public FtpClientTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitTest, ClosesTheConnectionWhateverTheReply)
{
    ScriptedPeer peer(Scenario(LoginSteps + R"(,{"cmd":"QUIT","reply":[")" +
                               GetParam().reply + R"("]})"));
    Target(peer.port());
    ftp->Connect();
    const Outcome outcome = Attempt([&] { ftp->Disconnect(); });
    EXPECT_EQ(outcome.kind, GetParam().outcome.kind);
    EXPECT_EQ(outcome.message, GetParam().outcome.message);
    EXPECT_FALSE(ftp->Connected);
    EXPECT_EQ(events, Strings({"connect", "disconnect"}));
    EXPECT_EQ(ftp->Vendor, 2411);
    ftp->Disconnect(); // not connected: nothing happens
    EXPECT_EQ(events.size(), 2u);
    peer.record();
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitTest,
                         ::testing::Values(QuitCase{"Quit221", "221 Bye", {}},
                                           QuitCase{"Quit500", "500 No",
                                                    {"FTPException", "500 No\r\n"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpClientTest, DestroyingAConnectedClientSendsNoQuit)
{
    ScriptedPeer peer(Scenario(LoginSteps));
    Target(peer.port());
    ftp->Connect();
    ftp.reset();
    EXPECT_EQ(peer.commands(), Strings({"USER anonymous", "PASS guest@example.org"}));
}

// CR, LF or NUL in an argument could smuggle a command of its own onto the connection.
TEST_F(FtpClientTest, ArgumentsWithLineBreaksOrZeroBytesAreRefusedBeforeConnecting)
{
    ScriptedPeer peer(Scenario(LoginSteps, 1));
    const std::vector<std::function<void(TNMFTP&)>> spoilers = {
        [](TNMFTP& f) { f.UserID = "anonymous\r\nDELE x"; },
        [](TNMFTP& f) { f.Password = std::string("pass\0word", 9); },
        [](TNMFTP& f) { f.Host = "127.0.0.1\n"; },
        [](TNMFTP& f) { f.FWAuthenticate = true; f.FWUserID = "wall\r"; },
        [](TNMFTP& f) { f.FWAuthenticate = true; f.FWPassword = "brick\n"; },
    };
    for (const auto& spoil : spoilers) {
        Target(peer.port());
        ftp->FWAuthenticate = false;
        ftp->FWUserID = ftp->FWPassword = "";
        spoil(*ftp);
        const Outcome outcome = Attempt([&] { ftp->Connect(); });
        EXPECT_EQ(outcome.kind, "Exception");
        EXPECT_EQ(outcome.message, "Invalid character in FTP command argument");
        EXPECT_FALSE(ftp->Connected);
    }
    EXPECT_EQ(peer.commands(), Strings{}); // nobody even connected
}

TEST_F(FtpClientTest, ArgumentFilledInByAHandlerIsCheckedBeforeItIsSent)
{
    ScriptedPeer peer(Scenario(R"({"send":["220 Ready"]})"));
    Target(peer.port());
    ftp->Password.clear();
    ftp->OnAuthenticationNeeded = [this](bool&) { ftp->Password = "x\r\nDELE y"; };
    const Outcome outcome = Attempt([&] { ftp->Connect(); });
    EXPECT_EQ(outcome.message, "Invalid character in FTP command argument");
    EXPECT_EQ(peer.commands(), Strings({"QUIT"}));
}

// A cancel through the component ends a wait for a reply, time limit or not.
TEST_F(FtpClientTest, ServerThatNeverAnswersIsEndedByCancel)
{
    ScriptedPeer peer(Scenario(R"({"silent":true})"));
    Target(peer.port());
    TThreadTimer canceller(nullptr);
    canceller.SetInterval(200);
    canceller.SetOnTimer([this](TObject*) { ftp->Cancel(); });
    canceller.SetEnabled(true);
    const Outcome outcome = Attempt([&] { ftp->Connect(); });
    canceller.SetEnabled(false);
    EXPECT_EQ(outcome.kind, "EAbortError");
    EXPECT_EQ(outcome.message, "Socket readln aborted");
    EXPECT_FALSE(ftp->Connected);
    EXPECT_EQ(peer.commands(), Strings({"QUIT"}));
}

} // namespace
