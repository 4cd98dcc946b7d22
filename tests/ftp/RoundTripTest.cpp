// Which commands a transfer sends and which of them share a round trip: a far server makes
// every wait for a reply cost the user time, so a change that adds one shows here.
#include "FtpTestFixture.h"
#include "TestData.h"

namespace {

using Strings = std::vector<std::string>;

enum class Op { Receive, Resume, Send, ReceiveTwice, LookThenSend, SendTwiceInATree, List };

struct TripCase {
    const char* name;
    Op op;
    TVerifyMode verify;
    std::string steps; // after the login
    Strings commands;  // after the login
    Strings sameTrip;  // those sent without waiting for the reply before them
};
void PrintTo(const TripCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string Feat = R"({"cmd":"FEAT","reply":["211-Features:"," SIZE","211 End"]},)";
const std::string Type = R"({"cmd":"TYPE","reply":["200 Binary"]},)";
const std::string Size = R"({"cmd":"SIZE","reply":["213 1000"]},)";
const std::string Pasv =
    R"({"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},)";
const std::string Retr =
    R"J({"cmd":"RETR","reply":["150 Opening (1000 bytes)"],"data":{"send_size":1000},"after":["226 Done"]})J";

const std::string Stor =
    R"({"cmd":"STOR","reply":["150 Go"],"data":{"recv":true},"after":["226 Stored"]},)";

const TripCase Cases[] = {
    {"ReceiveAsksFeatTypeSizeAndPasvInOneTrip",
     Op::Receive,
     TVerifyMode::VmAuto,
     Feat + Type + Size + Pasv + Retr,
     {"FEAT", "TYPE I", "SIZE f.bin", "PASV", "RETR f.bin", "QUIT"},
     {"TYPE I", "SIZE f.bin", "PASV"}},
    {"UncheckedReceiveAsksNoFeat",
     Op::Receive,
     TVerifyMode::VmOff,
     Type + Size + Pasv + Retr,
     {"TYPE I", "SIZE f.bin", "PASV", "RETR f.bin", "QUIT"},
     {"SIZE f.bin", "PASV"}},
    {"ResumeAsksTypeAndSizeInOneTrip",
     Op::Resume,
     TVerifyMode::VmOff,
     Type + Size + Pasv + R"({"cmd":"REST","reply":["350 Restarting"]},)" +
         R"({"cmd":"RETR","reply":["150 Opening"],"data":{"send_size":900},"after":["226 Done"]})",
     {"TYPE I", "SIZE f.bin", "PASV", "REST 100", "RETR f.bin", "QUIT"},
     {"SIZE f.bin"}},
    {"SendAsksFeatTypeAndPasvInOneTrip",
     Op::Send,
     TVerifyMode::VmAuto,
     Feat + Type + Pasv + Stor + R"({"cmd":"SIZE","reply":["213 1000"]})",
     {"FEAT", "TYPE I", "PASV", "STOR up.bin", "SIZE up.bin", "QUIT"},
     {"TYPE I", "PASV"}},
    // A send that first looks for a copy to continue: none there, so the PASV asked for
    // with the look serves the whole file.
    {"ASendLooksForItsCopyAndAsksPasvInOneTrip",
     Op::LookThenSend,
     TVerifyMode::VmAuto,
     Feat + Type + R"({"cmd":"SIZE","reply":["550 No such file"]},)" + Pasv + Stor +
         R"({"cmd":"SIZE","reply":["213 1000"]})",
     {"FEAT", "TYPE I", "SIZE up.bin", "PASV", "STOR up.bin", "SIZE up.bin", "QUIT"},
     {"TYPE I", "SIZE up.bin", "PASV"}},
    // FEAT and TYPE hold for the login: the second file asks its size and PASV alone.
    {"ASecondReceiveAsksSizeAndPasvAlone",
     Op::ReceiveTwice,
     TVerifyMode::VmAuto,
     Feat + Type + Size + Pasv + Retr + "," + Size + Pasv + Retr,
     {"FEAT", "TYPE I", "SIZE f.bin", "PASV", "RETR f.bin", "SIZE f.bin", "PASV", "RETR f.bin",
      "QUIT"},
     {"TYPE I", "SIZE f.bin", "PASV", "PASV"}},
    // In a tree, the next file's PASV goes with the check of the last one's stored size; the
    // last file of the tree asks none.
    {"ASendInATreeAsksTheNextPasvWithTheStoredSize",
     Op::SendTwiceInATree,
     TVerifyMode::VmAuto,
     Feat + Type + Pasv + Stor + R"({"cmd":"SIZE","reply":["213 1000"]},)" + Pasv + Stor +
         R"({"cmd":"SIZE","reply":["213 1000"]})",
     {"FEAT", "TYPE I", "PASV", "STOR up.bin", "SIZE up.bin", "PASV", "STOR up.bin", "SIZE up.bin",
      "QUIT"},
     {"TYPE I", "PASV", "PASV"}},
    // Where a checksum is asked after the size, the next PASV would be dropped: none goes ahead.
    {"ASendInATreeThatIsCheckedAsksNoPasvAhead",
     Op::SendTwiceInATree,
     TVerifyMode::VmAuto,
     R"({"cmd":"FEAT","reply":["211-Features:"," SIZE"," HASH SHA-256*","211 End"]},)" + Type +
         Pasv + Stor + R"({"cmd":"SIZE","reply":["213 1000"]},)" +
         R"({"cmd":"HASH","reply":["550 Not now"]},)" + Pasv + Stor +
         R"({"cmd":"SIZE","reply":["213 1000"]},{"cmd":"HASH","reply":["550 Not now"]})",
     {"FEAT", "TYPE I", "PASV", "STOR up.bin", "SIZE up.bin", "HASH up.bin", "PASV", "STOR up.bin",
      "SIZE up.bin", "HASH up.bin", "QUIT"},
     {"TYPE I", "PASV"}},
    // FEAT decides between MLSD and LIST; PASV does not wait for it.
    {"AListingAsksFeatTypeAndPasvInOneTrip",
     Op::List,
     TVerifyMode::VmAuto,
     Feat + Type + Pasv +
         R"({"cmd":"LIST","reply":["150 Here"],"data":{"send_lines":["-rw-r--r-- 1 u g 5 Jan 1 2020 a"]},"after":["226 Done"]})",
     {"FEAT", "TYPE I", "PASV", "LIST pub", "QUIT"},
     {"TYPE I", "PASV"}},
};

class RoundTripTest : public FtpClientTest, public ::testing::WithParamInterface<TripCase> {
protected:
    testsupport::TempDir local;
};

TEST_P(RoundTripTest, SendsTheCommandsItNeedsAndNoMoreTrips) {
    const TripCase& c = GetParam();
    ScriptedPeer peer(Scenario(LoginSteps + "," + c.steps));
    Target(peer.port());
    ftp->Passive = true;
    ftp->Verify = c.verify;
    local.write("up.bin", PeerPattern(1000));
    local.write("part.bin", PeerPattern(100));
    ftp->Connect();
    const Outcome outcome = Attempt([&] {
        switch (c.op) {
        case Op::Receive: ftp->Download("f.bin", local.file("f.bin")); break;
        case Op::Resume: ftp->DownloadRestore("f.bin", local.file("part.bin")); break;
        case Op::Send: ftp->Upload(local.file("up.bin"), "up.bin"); break;
        case Op::LookThenSend:
            ftp->CompareRemoteFile("up.bin", local.file("up.bin"), true);
            ftp->Upload(local.file("up.bin"), "up.bin");
            break;
        case Op::SendTwiceInATree:
            ftp->SendFollows = true;
            ftp->Upload(local.file("up.bin"), "up.bin");
            ftp->SendFollows = false;
            ftp->Upload(local.file("up.bin"), "up.bin");
            break;
        case Op::List: ftp->List("pub"); break;
        case Op::ReceiveTwice:
            ftp->Download("f.bin", local.file("f.bin"));
            ftp->Download("f.bin", local.file("g.bin"));
            break;
        }
    });
    EXPECT_EQ(outcome.kind, "") << outcome.message;
    ftp->Disconnect();
    Strings commands = peer.commands();
    commands.erase(commands.begin(), commands.begin() + 2); // the login
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(peer.sameTrip(), c.sameTrip);
}

INSTANTIATE_TEST_SUITE_P(Transfers, RoundTripTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
