// The data channel on an IPv6 control connection, against the scripted peer on ::1: EPSV and
// EPRT instead of PASV and PORT, and the extended passive replies real servers rarely send.
#include "FtpTestFixture.h"
#include "Ipv6Loopback.h"

namespace {

using Strings = std::vector<std::string>;

// The steps are fragments to be joined: those that come before a transfer end in a comma, the
// transfers Retr and Stor do not.
const std::string TypeI = R"({"cmd":"TYPE","reply":["200 Binary"]},)";

// The reply may hold {p} where the port of the data channel belongs; cases that test a bad port
// write it out or leave it away.
std::string Epsv(const std::string& reply) {
    return R"({"cmd":"EPSV","pasv":true,"reply":[")" + reply + R"("]},)";
}

const std::string Eprt = R"({"cmd":"EPRT","reply":["200 EPRT ok"]},)";
// The 3000 bytes sent here are the length the test expects of the downloaded file.
const std::string Retr =
    R"({"cmd":"RETR","reply":["150 Go"],"data":{"send_size":3000},"after":["226 Done"]})";
const std::string Stor =
    R"({"cmd":"STOR","reply":["150 Go"],"data":{"recv":true},"after":["226 Stored"]})";

// One exchange after the login: what the peer plays, the commands it should have received, and
// what the caller and the event handlers saw. A default Outcome means that nothing was raised.
struct Ipv6Case {
    const char* name;
    bool passive;
    bool upload;
    std::string steps; // after the login
    Strings commands;  // after the login; each the start of the command received
    Outcome outcome;
    Strings events;
};
void PrintTo(const Ipv6Case& c, std::ostream* os) {
    *os << c.name;
}

// A download reports "stop" twice before its success, an upload once.
const Strings Received = {"start", "stop", "stop", "success 9"};

// When the data channel cannot be agreed on, neither "start" nor a RETR follows, and OnFailure
// comes twice. EpsvUnclosed has "*" for its message, so only the class is compared there.
// Successful uploads are followed by a SIZE command, which the lists must include.
const Ipv6Case Ipv6Cases[] = {
    {"EpsvDownload",
     true,
     false,
     TypeI + Epsv("229 Entering Extended Passive Mode (|||{p}|)") + Retr,
     {"TYPE I", "EPSV", "RETR f.bin", "QUIT"},
     {},
     Received},
    {"EpsvWithAnotherDelimiter",
     true,
     false,
     TypeI + Epsv("229 Entering Extended Passive Mode (!!!{p}!).") + Retr,
     {"TYPE I", "EPSV", "RETR f.bin", "QUIT"},
     {},
     Received},
    {"EpsvUpload",
     true,
     true,
     TypeI + Epsv("229 Extended Passive (|||{p}|)") + Stor,
     {"TYPE I", "EPSV", "STOR up.bin", "SIZE up.bin", "QUIT"},
     {},
     {"start", "stop", "success 9"}},
    {"EpsvWithoutPort",
     true,
     false,
     TypeI + Epsv("229 Entering Extended Passive Mode (|||)"),
     {"TYPE I", "EPSV", "QUIT"},
     {"FTPException",
      "Extended passive reply holds no port: 229 Entering Extended Passive Mode (|||)"},
     {"failure 9", "failure 9"}},
    {"EpsvPortTooBig",
     true,
     false,
     TypeI + Epsv("229 Entering Extended Passive Mode (|||70000|)"),
     {"TYPE I", "EPSV", "QUIT"},
     {"FTPException", "Extended passive reply port out of range (1 to 65535): 229 Entering "
                      "Extended Passive Mode (|||70000|)"},
     {"failure 9", "failure 9"}},
    {"EpsvUnclosed",
     true,
     false,
     TypeI + Epsv("229 Entering Extended Passive Mode (|||{p}"),
     {"TYPE I", "EPSV", "QUIT"},
     {"FTPException", "*"},
     {"failure 9", "failure 9"}},
    {"Epsv500IsRefused",
     true,
     false,
     TypeI + R"({"cmd":"EPSV","reply":["500 EPSV unknown"]})",
     {"TYPE I", "EPSV", "QUIT"},
     {"FTPException", "500 EPSV unknown\r\n"},
     {"failure 9", "failure 9"}},
    {"EprtDownload",
     false,
     false,
     TypeI + Eprt + Retr,
     {"TYPE I", "EPRT |2|::1|", "RETR f.bin", "QUIT"},
     {},
     Received},
    {"EprtUpload",
     false,
     true,
     TypeI + Eprt + Stor,
     {"TYPE I", "EPRT |2|::1|", "STOR up.bin", "SIZE up.bin", "QUIT"},
     {},
     {"start", "stop", "success 9"}},
    {"Eprt522IsRefused",
     false,
     false,
     TypeI + R"({"cmd":"EPRT","reply":["522 Network protocol not supported"]})",
     {"TYPE I", "EPRT |2|::1|", "QUIT"},
     {"FTPException", "522 Network protocol not supported\r\n"},
     {"failure 9", "failure 9"}},
};

class Ipv6ScriptTest : public FtpClientTest, public ::testing::WithParamInterface<Ipv6Case> {
protected:
    // A skip raised in SetUp keeps the test body from running, so no peer is started on a machine
    // without ::1.
    void SetUp() override { SKIP_WITHOUT_IPV6_LOOPBACK(); }
    testsupport::TempDir local;
};

TEST_P(Ipv6ScriptTest, UsesTheExtendedCommands) {
    const Ipv6Case& c = GetParam();
    std::string steps = c.steps;
    // EpsvWithoutPort, for one, ends with the comma of Epsv(), which would leave an empty element
    // in the JSON array.
    if (steps.back() == ',')
        steps.pop_back(); // a case that ends with the passive step
    // Written out because Scenario() has no place for the "ipv6" key.
    ScriptedPeer peer(R"({"ipv6":true,"deadline":6,"steps":[)" + LoginSteps + "," + steps + "]}");
    Target(peer.port());
    // Has to follow Target, which sets the host to 127.0.0.1.
    ftp->Host = "[::1]";
    ftp->Passive = c.passive;
    ftp->Connect();
    // Drops the events of the connect, so the expected lists begin with the transfer.
    events.clear();
    // Written for downloads too, where it goes unused; the upload cases need it in place before
    // the call.
    local.write("up.bin", PeerPattern(5000));
    const Outcome outcome = Attempt([&] {
        if (c.upload)
            ftp->Upload(local.file("up.bin"), "up.bin");
        else
            ftp->Download("f.bin", local.file("f.bin"));
    });
    EXPECT_EQ(outcome.kind, c.outcome.kind);
    // "*" stands for any message.
    if (c.outcome.message != "*") {
        EXPECT_EQ(outcome.message, c.outcome.message);
    }
    EXPECT_EQ(events, c.events);
    if (c.outcome.kind.empty() && !c.upload) {
        EXPECT_EQ(local.read("f.bin"), PeerPattern(3000));
    }
    // Disconnecting first puts QUIT among the peer's commands, where each expected list ends with
    // it.
    ftp->Disconnect();

    Strings commands = peer.commands();
    // Guards the erase below, which would run past the end with fewer than two commands.
    ASSERT_GE(commands.size(), 2u);
    commands.erase(commands.begin(), commands.begin() + 2); // the login
    // Equal sizes make the indexing in the loop valid, and also commands[1] below, since each
    // active case lists at least three commands.
    ASSERT_EQ(commands.size(), c.commands.size()) << ::testing::PrintToString(commands);
    // rfind from position 0 matches only at the start, so this is a prefix test: "EPRT |2|::1|"
    // accepts whatever port follows.
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(commands[i].rfind(c.commands[i], 0), 0u) << commands[i];
    if (!c.passive) {
        // "EPRT |2|::1|port|" with the port the client listens on.
        const std::string& eprt = commands[1];
        ASSERT_EQ(eprt.back(), '|');
        // "EPRT |2|::1|" has 12 characters and the closing bar is one more. For "EPRT
        // |2|::1|40000|", 18 long, this takes 5 characters from position 12: "40000".
        const std::string port = eprt.substr(12, eprt.size() - 13);
        EXPECT_GT(std::stoi(port), 0) << eprt;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Ipv6ScriptTest, ::testing::ValuesIn(Ipv6Cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
