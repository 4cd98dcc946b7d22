// Folder listings from real servers (vsftpd with LIST, pyftpdlib, proftpd and pure-ftpd with
// MLSD, plain and over TLS) of a folder with blanks and UTF-8 in names, a link and a subfolder; and
// from the scripted peer: a stalled listing, one that never ends, and lines no reader understands.
#include "FtpServer.h"
#include "FtpTestFixture.h"
#include "UnpackedServers.h"

#include <filesystem>
#include <map>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::FtpServerTls;

// A server and the way to reach it; tls defaults to off, so plain cases name only the first two.
struct ListingCase {
    FtpServerKind kind;
    bool passive;
    bool tls = false;
};
void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << FtpServerKindName(c.kind) << (c.passive ? " passive" : " active")
        << (c.tls ? " TLS" : "");
}

class ListingServerTest : public FtpClientTest, public ::testing::WithParamInterface<ListingCase> {
protected:
    // Starts a server for each test, fills its folder on disk and logs in, so a test body begins
    // with a connected client and empty events.
    void SetUp() override {
        SKIP_WITHOUT_UNPACKED_SERVER(GetParam().kind);
        server = std::make_unique<FtpServer>(
            GetParam().kind,
            testsupport::FtpServerOptions{.tls = GetParam().tls ? FtpServerTls::Explicit
                                                                : FtpServerTls::None});
        const std::string tree = server->dir() + "/tree";
        std::filesystem::create_directories(tree + "/sub");
        // The folder modes are set explicitly because create_directories is subject to the umask,
        // and a strict one could keep the server's user from reading the tree.
        std::filesystem::permissions(tree, std::filesystem::perms(0755));
        std::filesystem::permissions(tree + "/sub", std::filesystem::perms(0755));
        server->putFile("tree/a b.txt", "abc");
        server->putFile("tree/caff\xc3\xa8.txt", "12345");
        // The link target is relative to the folder that holds the link, so it resolves wherever
        // the server's directory lies.
        std::filesystem::create_symlink("a b.txt", tree + "/link");
        Target(*server, GetParam().passive, GetParam().tls);
        ftp->ParseList = true;
        ftp->OnListItem = [this](const std::string& line) { lines.push_back(line); };
        // Some servers list the folder itself and its parent; leaving them out lets one expected
        // count fit every server. The map is keyed by name, so a name sent twice would count once.
        ftp->OnListEntry = [this](const TListEntry& entry) {
            if (entry.Name != "." && entry.Name != "..")
                entries[entry.Name] = entry;
        };
        ftp->Connect();
        events.clear();
    }

    std::unique_ptr<FtpServer> server;
    // The raw lines serve only as the message when the count of entries is wrong.
    std::vector<std::string> lines;
    std::map<std::string, TListEntry> entries;
};

// The four entries are the two files, the link and the subfolder. The count is asserted first
// because operator[] adds an empty entry for a name that is not there.
TEST_P(ListingServerTest, ListsNamesKindsAndSizes) {
    // Puts the commands into the status texts, where Reported looks for MLSD or LIST below.
    ftp->ReportCommandsSent = true;
    ftp->List("pub/tree");
    ASSERT_EQ(entries.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(entries["a b.txt"].Kind, TListKind::File);
    EXPECT_EQ(entries["a b.txt"].Size, 3);
    EXPECT_FALSE(IsoTime(entries["a b.txt"].Modified).empty());
    EXPECT_EQ(entries["caff\xc3\xa8.txt"].Size, 5);
    EXPECT_EQ(entries["sub"].Kind, TListKind::Folder);
    // Servers that follow links show the file behind it.
    EXPECT_TRUE(entries["link"].Kind == TListKind::Link || entries["link"].Kind == TListKind::File);
    // vsftpd is the one server here that is listed with LIST.
    const bool mlsd = GetParam().kind != FtpServerKind::Vsftpd;
    EXPECT_TRUE(Reported(mlsd ? "MLSD pub/tree" : "LIST pub/tree"));
    // Neither a success nor a failure of a transfer.
    EXPECT_EQ(events, std::vector<std::string>({"start", "stop"}));

    // The same login lists again, and a transfer still works behind it.
    entries.clear();
    // The subfolder is empty, so at most the two dot entries arrive, and the handler drops those.
    ftp->List("pub/tree/sub");
    EXPECT_TRUE(entries.empty());
    // The unnamed TempDir lives until the end of this statement, which is long enough for the
    // download to write into it.
    ftp->Download("pub/tree/a b.txt", testsupport::TempDir().file("x"));
    ftp->Disconnect();
}

// The reply text has to reach the caller both as the exception's message and through LastFailure.
// Only its first digit is compared, since servers word a refusal differently.
TEST_P(ListingServerTest, AMissingFolderFailsWithTheServersWord) {
    if (GetParam().kind == FtpServerKind::Vsftpd)
        GTEST_SKIP() << "vsftpd lists a missing folder as an empty one";
    const Outcome outcome = Attempt([&] { ftp->List("pub/nothing-here"); });
    EXPECT_EQ(outcome.kind, "FTPException");
    EXPECT_EQ(outcome.message.substr(0, 1), "5") << outcome.message;
    EXPECT_EQ(ftp->LastFailure(), outcome.message);
    EXPECT_TRUE(events.empty()); // no OnFailure: the caller is told by the exception
    ftp->Disconnect();
}

// Active and passive mode are both run for the LIST server and for one MLSD server; the single TLS
// case combines encryption with active mode.
INSTANTIATE_TEST_SUITE_P(Servers, ListingServerTest,
                         ::testing::Values(ListingCase{FtpServerKind::Vsftpd, true},
                                           ListingCase{FtpServerKind::Vsftpd, false},
                                           ListingCase{FtpServerKind::Pyftpdlib, true},
                                           ListingCase{FtpServerKind::Proftpd, true},
                                           ListingCase{FtpServerKind::PureFtpd, true},
                                           ListingCase{FtpServerKind::PureFtpd, false},
                                           ListingCase{FtpServerKind::Proftpd, false, true}),
                         [](const auto& info) {
                             std::string name = FtpServerKindName(info.param.kind);
                             std::erase(name, '-'); // test names are identifiers
                             return name + (info.param.passive ? "Passive" : "Active") +
                                    (info.param.tls ? "Tls" : "");
                         });

// --- the scripted peer ---

const std::string ListSteps = R"({"cmd":"FEAT","reply":["502 No"]},
    {"cmd":"TYPE","reply":["200 Binary"]},
    {"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},
    {"cmd":"LIST","reply":["150 Here it comes"],"data":)";

class ListingScriptTest : public FtpClientTest {
protected:
    // Plays one LIST whose data channel behaves as `data` says and whose closing replies are
    // `after`, a comma-separated run of JSON strings or nothing. ListSteps breaks off right after
    // "data":, so `data` must be a complete JSON value. FEAT is refused there, which leads the
    // client to LIST. The peer is local, so the client has to be disconnected before this returns.
    Outcome ListWith(const std::string& data, const std::string& after) {
        ScriptedPeer peer(
            Scenario(LoginSteps + "," + ListSteps + data + R"(,"after":[)" + after + "]}"));
        Target(peer.port());
        // Shortens the 5000 ms set by Target, so it has to come after it; the tests below expect
        // this number in the messages.
        ftp->TimeOut = 1000;
        ftp->Passive = true;
        ftp->ParseList = true;
        ftp->OnListItem = [this](const std::string& line) { lines.push_back(line); };
        ftp->OnListEntry = [this](const TListEntry& entry) { entries.push_back(entry); };
        ftp->Connect();
        events.clear();
        const Outcome outcome = Attempt([&] { ftp->List(""); });
        // A failed listing may leave the connection open or closed. Whatever the disconnect raises
        // is dropped, so the outcome returned is that of the listing alone.
        if (ftp->Connected)
            Attempt([&] { ftp->Disconnect(); });
        return outcome;
    }

    std::vector<std::string> lines;
    // A vector, unlike the map above, keeps the order and repeated names, which the checks by
    // index need.
    std::vector<TListEntry> entries;
};

TEST_F(ListingScriptTest, OddLinesAreKeptAsTheyCame) {
    const Outcome outcome = ListWith(
        R"({"send_lines":["total 2","-rw-r--r-- 1 u g 3 Jan 1 2024 tab\there","\u001b]0;owned\u0007","10-01-24  09:00AM  <DIR>  Dos Folder"]})",
        R"("226 Done")");
    EXPECT_EQ(outcome.kind, "") << outcome.message;
    EXPECT_EQ(lines, std::vector<std::string>({"total 2", "-rw-r--r-- 1 u g 3 Jan 1 2024 tab\there",
                                               "\x1b]0;owned\x07",
                                               "10-01-24  09:00AM  <DIR>  Dos Folder"}));
    ASSERT_EQ(entries.size(), 3u); // the total line is no entry
    EXPECT_EQ(entries[0].Name, "tab\there");
    EXPECT_EQ(entries[1].Kind, TListKind::Unknown);
    EXPECT_EQ(entries[1].Name, "\x1b]0;owned\x07");
    EXPECT_EQ(entries[2].Kind, TListKind::Folder);
}

// One line arrives and then nothing, with the channel left open, so only the client's own TimeOut
// can end the wait.
TEST_F(ListingScriptTest, AStalledListingEndsByTheTimeOut) {
    const Outcome outcome =
        ListWith(R"({"send_lines":["-rw-r--r-- 1 u g 3 Jan 1 2024 a"],"stall":true})", "");
    EXPECT_EQ(outcome.kind, "ESockError");
    EXPECT_EQ(outcome.message, "Timed out after 1000 ms waiting for the listing from the server");
    EXPECT_EQ(lines.size(), 1u); // what came before the stall was handed on
}

TEST_F(ListingScriptTest, AListingThatNeverEndsFailsAtItsLimit) {
    // 1 << 20 is the 1048576 of the message. ListWith does not touch this limit, so it may be set
    // before the call.
    ftp->MaxListingBytes = 1 << 20;
    const Outcome outcome = ListWith(R"({"repeat":"-rw-r--r-- 1 u g 3 Jan 1 2024 again"})", "");
    EXPECT_EQ(outcome.kind, "FTPException");
    EXPECT_EQ(outcome.message, "Listing longer than 1048576 bytes");
    // Entries are handed on while the listing is still arriving, so those read before the limit
    // have already reached the handler.
    EXPECT_FALSE(entries.empty());
}

// Each TimeOut must bring a whole line: a byte every 0.3 s never ends a line in time.
TEST_F(ListingScriptTest, ATricklingListingEndsWhenNoLineCompletesInTime) {
    // The trickled line has 36 bytes with its CR LF, so it would take about 10.8 s against a
    // TimeOut of 1 s. Data keeps arriving all the while, so a limit on silence alone would not end
    // it; hence a message different from that of the stall.
    const Outcome outcome = ListWith(
        R"({"send_lines":["-rw-r--r-- 1 u g 3 Jan 1 2024 a"],"trickle":"-rw-r--r-- 1 u g 3 Jan 1 2024 slow\r\n","every":0.3})",
        "");
    EXPECT_EQ(outcome.kind, "ESockError");
    EXPECT_EQ(outcome.message, "Timed out after 1000 ms waiting for a whole line of the listing");
    EXPECT_EQ(lines.size(), 1u);
}

// A name ending in CR keeps it, a line too long to take is no name, and MLSD's own lines for
// the folder and its parent are no entries.
TEST_F(ListingScriptTest, NamesAreNeverCutOrMadeUp) {
    // Here FEAT announces MLST, which makes the client list with MLSD, so ListWith and its refused
    // FEAT cannot be used.
    const std::string feat =
        R"({"cmd":"FEAT","reply":["211-Features:"," MLST type*;size*;","211 End"]},
        {"cmd":"TYPE","reply":["200 Binary"]},
        {"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},
        {"cmd":"MLSD","reply":["150 Here it comes"],"data":{"send_lines":[)";
    // 20018 characters in all, more than the client takes as one line.
    const std::string longLine = "type=file;size=1; " + std::string(20000, 'n');
    // Five lines are sent and three become entries. The \r after "cr" is a JSON escape, so that
    // name really ends in CR before the line's own end.
    ScriptedPeer peer(Scenario(LoginSteps + "," + feat +
                               R"("type=cdir; /pub","type=pdir; /","type=file;size=3; cr\r",")" +
                               longLine + R"(","type=file;size=2; b"]},"after":["226 Done"]})"));
    Target(peer.port());
    ftp->Passive = true;
    ftp->ParseList = true;
    ftp->OnListEntry = [this](const TListEntry& entry) { entries.push_back(entry); };
    ftp->Connect();
    ftp->List("");
    ftp->Disconnect();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name, "cr\r");
    EXPECT_EQ(entries[0].Kind, TListKind::File);
    EXPECT_EQ(entries[1].Kind, TListKind::Unknown);
    // Only the start is compared: the overlong line is kept under its raw text, facts included,
    // and not under a shortened name.
    EXPECT_EQ(entries[1].Name.rfind("type=file;size=1; nnn", 0), 0u);
    // The line after the overlong one is read normally, so no remainder of the long line turns up
    // as an entry.
    EXPECT_EQ(entries[2].Name, "b");
}

} // namespace
