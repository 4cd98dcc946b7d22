// The careful receive: a partial file of its own until the file is whole, a same-named local
// file continued only when the server proves it the remote file's beginning, and asked about
// otherwise. proftpd proves (its digest module), vsftpd cannot.
#include "SafeReceive.h"
#include "Digest.h"
#include "FtpServer.h"
#include "FtpTestFixture.h"
#include "UnpackedServers.h"

#include <optional>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

// A beginning of Head bytes leaves 60 KiB still to fetch. Contents of the OtherThenTail kind are
// 40 KiB of 'x' followed by the remote bytes from offset 40960, so they have the right size but
// the wrong beginning.
constexpr std::size_t Size = 100 * 1024;
constexpr std::size_t Head = 40 * 1024;

// What a file holds, before or after.
enum class Bytes { None, Head, Other, OtherSameSize, Whole, OtherThenTail };

// One row's result against one server. The test also derives from start whether Run must throw: an
// empty start expects an exception, a set one expects none.
struct Expect {
    bool asked;
    std::optional<TReceiveStart> start; // none: the receive ended on EForeignLocalFile
    Bytes after;                        // under the real name; the partial file is gone
};

struct LocalCase {
    const char* name;
    Bytes partial; // NAME.part before
    Bytes local;   // NAME before
    TLocalFileChoice answer;
    Expect proving;   // proftpd
    Expect unproving; // vsftpd
    bool marked = true; // NAME.part carries our mark: a partial file of ours
};
// GoogleTest finds this by argument-dependent lookup and shows the row's name in place of a dump
// of the struct's bytes.
void PrintTo(const LocalCase& c, std::ostream* os) {
    *os << c.name;
}

using Choice = TLocalFileChoice;
using Start = TReceiveStart;
const LocalCase Cases[] = {
    {"NothingHere",
     Bytes::None,
     Bytes::None,
     Choice::Cancel,
     {false, Start::Fresh, Bytes::Whole},
     {false, Start::Fresh, Bytes::Whole}},
    {"OwnPartialIsContinued",
     Bytes::Head,
     Bytes::None,
     Choice::Cancel,
     {false, Start::PartialContinued, Bytes::Whole},
     {false, Start::PartialContinued, Bytes::Whole}},
    {"OwnPartialOfAnotherFileIsReceivedAnew",
     Bytes::Other,
     Bytes::None,
     Choice::Cancel,
     {false, Start::PartialDiffers, Bytes::Whole},
     {false, Start::PartialContinued, Bytes::OtherThenTail}},
    {"ProvenBeginningIsContinued",
     Bytes::None,
     Bytes::Head,
     Choice::Cancel,
     {false, Start::ProvenContinued, Bytes::Whole},
     {true, std::nullopt, Bytes::Head}},
    {"ProvenWholeFileIsKept",
     Bytes::None,
     Bytes::Whole,
     Choice::Cancel,
     {false, Start::ProvenWhole, Bytes::Whole},
     {true, std::nullopt, Bytes::Whole}},
    {"ForeignSmallerFileIsLeftAlone",
     Bytes::None,
     Bytes::Other,
     Choice::Cancel,
     {true, std::nullopt, Bytes::Other},
     {true, std::nullopt, Bytes::Other}},
    {"ForeignFileOfTheSameSizeIsNeverCalledWhole",
     Bytes::None,
     Bytes::OtherSameSize,
     Choice::Cancel,
     {true, std::nullopt, Bytes::OtherSameSize},
     {true, std::nullopt, Bytes::OtherSameSize}},
    {"ForeignFileReplacedWhenTheUserSaysSo",
     Bytes::None,
     Bytes::Other,
     Choice::Replace,
     {true, Start::Replaced, Bytes::Whole},
     {true, Start::Replaced, Bytes::Whole}},
    // Continued as asked; where the server shows the bytes differ, received whole instead.
    {"ForeignFileContinuedWhenTheUserSaysSo",
     Bytes::None,
     Bytes::Other,
     Choice::Resume,
     {true, Start::AskedContinued, Bytes::Whole},
     {true, Start::AskedContinued, Bytes::OtherThenTail}},
    // The user's own NAME.part, not written by us: never taken for ours, but treated as a
    // same-named file is.
    {"UsersPartialIsProvenOrLeftAlone",
     Bytes::Head,
     Bytes::None,
     Choice::Cancel,
     {false, Start::ProvenContinued, Bytes::Whole},
     {true, std::nullopt, Bytes::None},
     false},
    {"UsersPartialContinuedWhenTheUserSaysSo",
     Bytes::Other,
     Bytes::None,
     Choice::Resume,
     {true, Start::AskedContinued, Bytes::Whole},
     {true, Start::AskedContinued, Bytes::OtherThenTail},
     false},
};

class SafeReceiveTest : public FtpClientTest,
                        public ::testing::WithParamInterface<std::tuple<LocalCase, bool>> {
protected:
    bool Proving() const { return std::get<1>(GetParam()); }

    // Serves both to lay down the files before the receive and to check them after it, so the two
    // sides cannot drift apart. None gives an empty string, which is not the same as no file:
    // callers test for None before writing.
    std::string Content(Bytes b) const {
        switch (b) {
        case Bytes::None: return {};
        case Bytes::Head: return remote.substr(0, Head);
        case Bytes::Other: return std::string(Head, 'x');
        case Bytes::OtherSameSize: return std::string(Size, 'y');
        case Bytes::Whole: return remote;
        case Bytes::OtherThenTail: return std::string(Head, 'x') + remote.substr(Head);
        }
        return {};
    }

    // Both the server's file and the slices taken by Content come from this one string, so a
    // continued file can be compared byte for byte.
    const std::string remote = testsupport::RandomBytes(Size, 5);
    testsupport::TempDir local;
};

TEST_P(SafeReceiveTest, TheRealNameHoldsTheServersFileOrWhatWasThere) {
    const LocalCase& c = std::get<0>(GetParam());
    if (Proving()) {
        SKIP_WITHOUT_PROFTPD();
    }
    FtpServer server(Proving() ? FtpServerKind::Proftpd : FtpServerKind::Vsftpd);
    server.putFile("f.bin", remote);
    const std::string name = local.file("f.bin");
    if (c.partial != Bytes::None) {
        local.write("f.bin.part", Content(c.partial));
        if (c.marked)
            testsupport::MarkAsOurPartial(local.file("f.bin.part"), "127.0.0.1",
                                          server.remote("f.bin"));
    }
    if (c.local != Bytes::None)
        local.write("f.bin", Content(c.local));
    Target(server.port());
    ftp->Passive = true;
    ftp->Verify = TVerifyMode::VmAuto;
    ftp->Connect();

    TSafeReceive receive(*ftp);
    bool asked = false;
    std::optional<TReceiveStart> start;
    receive.OnForeignFile = [&](const std::string& file, TLocalMatch) {
        EXPECT_EQ(file, c.marked ? name : name + ".part");
        asked = true;
        return c.answer;
    };
    receive.OnStart = [&](TReceiveStart how) { start = how; };
    const Outcome outcome = Attempt([&] { receive.Run(server.remote("f.bin"), name); });
    const Expect& e = Proving() ? c.proving : c.unproving;
    EXPECT_EQ(asked, e.asked);
    EXPECT_EQ(start, e.start);
    EXPECT_EQ(outcome.kind, e.start ? "" : "Exception") << outcome.message;
    if (e.after == Bytes::None) {
        EXPECT_FALSE(local.exists("f.bin"));
    } else {
        EXPECT_TRUE(local.read("f.bin") == Content(e.after));
    }
    // A file left alone keeps no partial file of ours beside it either; one that was there
    // stays as it was.
    EXPECT_EQ(local.exists("f.bin.part"), !e.start && c.partial != Bytes::None);
    if (!e.start && c.partial != Bytes::None) {
        EXPECT_TRUE(local.read("f.bin.part") == Content(c.partial));
    }
    if (ftp->Connected)
        Attempt([&] { ftp->Disconnect(); });
}

// Nine rows times two servers make 18 tests; the false half of Bool() is vsftpd.
INSTANTIATE_TEST_SUITE_P(Cases, SafeReceiveTest,
                         ::testing::Combine(::testing::ValuesIn(Cases), ::testing::Bool()),
                         [](const auto& info) {
                             // GoogleTest needs unique names of letters and digits, so row names
                             // must stay so too. The first row becomes NothingHereProftpd and
                             // NothingHereVsftpd.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Proftpd" : "Vsftpd");
                         });

// A receive that fails, by a checksum that differs or by a cancel, leaves its bytes in the
// partial file and nothing under the real name.
TEST_F(FtpClientTest, AFailedOrCancelledReceiveLeavesOnlyThePartialFile) {
    // The digest is taken over 1000 'z' while the peer sends PeerPattern(1000). The lengths agree,
    // so the size and the hashed range fit and only the checksum can fail.
    plat::Digest digest(plat::DigestKind::Sha256);
    const std::string other = std::string(1000, 'z');
    digest.Update(other.data(), other.size());
    // The FEAT reply must offer HASH with SHA-256, since that is how the client learns it can ask
    // for a checksum. SIZE, send_size and the range 0-1000 have to change together.
    const std::string steps =
        R"({"cmd":"FEAT","reply":["211-Features:"," HASH SHA-256*","211 End"]},
           {"cmd":"TYPE","reply":["200 Binary"]},
           {"cmd":"SIZE","reply":["213 1000"]},
           {"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},
           {"cmd":"RETR","reply":["150 Opening"],"data":{"send_size":1000},"after":["226 Done"]},
           {"cmd":"HASH","reply":["213 SHA-256 0-1000 )" +
        digest.HexFinal() + R"( f.bin"]})";
    ScriptedPeer peer(Scenario(LoginSteps + "," + steps));
    Target(peer.port());
    ftp->Passive = true;
    ftp->Verify = TVerifyMode::VmAuto;
    testsupport::TempDir local;
    ftp->Connect();
    TSafeReceive receive(*ftp);
    const Outcome failed = Attempt([&] { receive.Run("f.bin", local.file("f.bin")); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(failed.message.rfind("SHA-256 checksum differs", 0), 0u) << failed.message;
    EXPECT_FALSE(local.exists("f.bin"));
    EXPECT_EQ(local.read("f.bin.part"), PeerPattern(1000));
    EXPECT_TRUE(events.back() == "failure 9");
    if (ftp->Connected)
        Attempt([&] { ftp->Disconnect(); });

    // Cancelled in the middle of the data.
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 200 * 1024});
    // 1 MiB under the rate limit set above is far from finished when the first packet event calls
    // Abort.
    server.putFile("g.bin", testsupport::RandomBytes(1 << 20, 6));
    Target(server.port());
    // Set only now, because during the first receive it would have cancelled before the checksum
    // was compared. Passive and Verify stay as set above, since the same client is used again.
    ftp->OnPacketRecvd = [this](TObject*) { ftp->Abort(); };
    ftp->Connect();
    TSafeReceive again(*ftp);
    const Outcome cancelled =
        Attempt([&] { again.Run(server.remote("g.bin"), local.file("g.bin")); });
    EXPECT_NE(cancelled.kind, "") << cancelled.message;
    EXPECT_FALSE(local.exists("g.bin"));
    // Only existence is checked, as the number of bytes that arrived before the abort depends on
    // timing.
    EXPECT_TRUE(local.exists("g.bin.part"));
    if (ftp->Connected)
        Attempt([&] { ftp->Disconnect(); });
}

// The local name is the remote path's last part: never a path the server or the address chose.
TEST(LocalNameTest, IsTheLastPartOfTheRemotePath) {
    EXPECT_EQ(LocalNameFor("pub/tree/a b.txt"), "a b.txt");
    EXPECT_EQ(LocalNameFor("/home/u/.profile"), ".profile");
    EXPECT_EQ(LocalNameFor("../x"), "x");
    EXPECT_EQ(LocalNameFor("..\\x"), "..\\x"); // one file name here
    EXPECT_EQ(LocalNameFor("pub/-"), "./-");    // a file named so, never standard output
    for (const std::string& bad :
         std::vector<std::string>{"", "pub/", ".", "..", "a/..", "/", std::string(251, 'n')})
        EXPECT_THROW(LocalNameFor(bad), ERemoteName) << bad;
    EXPECT_EQ(PartialNameFor("a b.txt"), "a b.txt.part");
}

} // namespace
