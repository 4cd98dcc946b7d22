// Checksum answers that real servers do not give: a different digest, malformed, of the wrong
// length, for another range or file, none at all; VmRequire against a server that offers
// nothing; a remote file replaced under a resume.
#include "Digest.h"
#include "FtpTestFixture.h"
#include "TestData.h"

#include <algorithm>

namespace {

using Strings = std::vector<std::string>;

const std::size_t Size = 1000;
const std::string FeatHash =
    R"({"cmd":"FEAT","reply":["211-Features:"," SIZE"," HASH SHA-256*;MD5"," RANG STREAM","211 End"]},)";
const std::string FeatX =
    R"({"cmd":"FEAT","reply":["211-Features:"," XSHA256"," XCRC","211 End"]},)";
const std::string TypeI = R"({"cmd":"TYPE","reply":["200 Binary"]},)";
const std::string PasvRetr =
    R"({"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},
       {"cmd":"RETR","reply":["150 Opening"],"data":{"send_size":1000},"after":["226 Done"]},)";
const std::string Receive = TypeI + PasvRetr;

std::string Sha256(const std::string& bytes) {
    plat::Digest digest(plat::DigestKind::Sha256);
    digest.Update(bytes.data(), bytes.size());
    return digest.HexFinal();
}

// The step that answers `command` with `reply`; "{sha}" stands for the SHA-256 of what the peer
// sends ("{SHA}" in upper case), "{other}" for that of the same bytes with one changed.
std::string Answer(const std::string& command, const std::string& reply) {
    std::string good = Sha256(PeerPattern(Size));
    std::string changed = PeerPattern(Size);
    changed[500] ^= 1;
    std::string text = reply;
    std::string upper = good;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    for (auto [mark, value] :
         {std::pair{std::string("{sha}"), good}, std::pair{std::string("{SHA}"), upper},
          std::pair{std::string("{other}"), Sha256(changed)}})
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    return R"({"cmd":")" + command + R"(","reply":[")" + text + R"("]})";
}

struct ChecksumCase {
    const char* name;
    TVerifyMode verify;
    std::string steps; // after the login
    // Empty: the transfer succeeds; else the start of its failure's message.
    std::string failure;
    // For a success: the start of OnChecksum's reason, or "" for a match.
    std::string notChecked;
};
void PrintTo(const ChecksumCase& c, std::ostream* os) {
    *os << c.name;
}

const ChecksumCase Cases[] = {
    {"AMatchIsReported", TVerifyMode::VmRequire,
     FeatHash + Receive + Answer("HASH", "213 SHA-256 0-1000 {sha} f.bin"), "", ""},
    {"InclusiveRangeEndIsAccepted", TVerifyMode::VmAuto,
     FeatHash + Receive + Answer("HASH", "213 SHA-256 0-999 {SHA} /home/u/f.bin"), "", ""},
    {"XCommandWhereNoHash", TVerifyMode::VmAuto, FeatX + Receive + Answer("XSHA256", "250 {sha}"),
     "", ""},
    {"ADifferentDigestFails", TVerifyMode::VmAuto,
     FeatHash + Receive + Answer("HASH", "213 SHA-256 0-1000 {other} f.bin"),
     "SHA-256 checksum differs: local " + Sha256(PeerPattern(Size)) + ", server ", ""},
    {"MalformedAnswerIsNotChecked", TVerifyMode::VmAuto,
     FeatHash + Receive + Answer("HASH", "213 SHA-256 \\u001b[2J f.bin"), "",
     "malformed answer to HASH: 213 SHA-256 \\e[2J f.bin"},
    {"WrongLengthIsNotChecked", TVerifyMode::VmAuto,
     FeatHash + Receive + Answer("HASH", "213 SHA-256 0-1000 abcdef f.bin"), "",
     "the server's SHA-256 checksum has the wrong length"},
    // The server's whole file is of another length than what arrived: a short file.
    {"AnotherLengthFails", TVerifyMode::VmAuto,
     FeatHash + Receive + Answer("HASH", "213 SHA-256 0-2000 {sha} f.bin"),
     "The server's SHA-256 checksum covers bytes 0-2000 of f.bin, but 1000 bytes were moved", ""},
    {"AnotherFileIsNotChecked", TVerifyMode::VmAuto,
     FeatHash + Receive + Answer("HASH", "213 SHA-256 0-1000 {sha} g.bin"), "",
     "the server's checksum is for another file"},
    {"AnotherAlgorithmIsNotChecked", TVerifyMode::VmAuto,
     FeatHash + Receive + Answer("HASH", "213 MD5 0-1000 {sha} f.bin"), "",
     "the server answered with MD5"},
    {"ARefusalIsNotChecked", TVerifyMode::VmAuto,
     FeatHash + Receive + Answer("HASH", "550 Not now"), "", "the server did not answer HASH: 550"},
    {"NoAnswerInTimeIsNotChecked", TVerifyMode::VmAuto, FeatHash + Receive + R"({"silent":true})",
     "", "Timed out after"},
    {"RequireFailsWhatCannotBeChecked", TVerifyMode::VmRequire,
     FeatHash + Receive + Answer("HASH", "213 SHA-256 0-1000 abcdef f.bin"),
     "Not verified: the server's SHA-256 checksum has the wrong length", ""},
    {"RequireFailsAServerThatOffersNothing", TVerifyMode::VmRequire,
     R"({"cmd":"FEAT","reply":["502 No"]},)" + Receive + R"({"cmd":"QUIT","reply":["221 Bye"]})",
     "Not verified: the server offers no checksum", ""},
};

class ChecksumScriptTest : public FtpClientTest,
                           public ::testing::WithParamInterface<ChecksumCase> {
protected:
    testsupport::TempDir local;
};

TEST_P(ChecksumScriptTest, ReceiveIsChecked) {
    const ChecksumCase& c = GetParam();
    ScriptedPeer peer(Scenario(LoginSteps + "," + c.steps));
    Target(peer.port());
    ftp->TimeOut = 1000; // the silent server's
    ftp->Passive = true;
    ftp->Verify = c.verify;
    std::vector<TChecksumReport> reports;
    ftp->OnChecksum = [&](const TChecksumReport& report) { reports.push_back(report); };
    ftp->Connect();
    events.clear();
    const Outcome outcome = Attempt([&] { ftp->Download("f.bin", local.file("f.bin")); });
    std::erase(events, "disconnect"); // a server that never answers loses its connection
    if (c.failure.empty()) {
        EXPECT_EQ(outcome.kind, "") << outcome.message;
        EXPECT_EQ(events, Strings({"start", "stop", "stop", "success 9"}));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].Checked, c.notChecked.empty()) << reports[0].Reason;
        EXPECT_EQ(reports[0].Reason.rfind(c.notChecked, 0), 0u) << reports[0].Reason;
        if (reports[0].Checked) {
            EXPECT_EQ(reports[0].Algorithm, "SHA-256");
            EXPECT_EQ(reports[0].Digest, Sha256(PeerPattern(Size)));
        }
    } else {
        EXPECT_EQ(outcome.kind, "FTPException");
        EXPECT_EQ(outcome.message.rfind(c.failure, 0), 0u) << outcome.message;
        EXPECT_EQ(ftp->LastFailure(), outcome.message);
        EXPECT_EQ(events, Strings({"start", "stop", "stop", "failure 9", "failure 9"}));
        EXPECT_TRUE(reports.empty());
    }
    EXPECT_EQ(local.read("f.bin"), PeerPattern(Size)); // what came stays, checked or not
    if (ftp->Connected)
        Attempt([&] { ftp->Disconnect(); });
}

INSTANTIATE_TEST_SUITE_P(Answers, ChecksumScriptTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The remote file was replaced since the local part came: the range check sees it, and the
// file is received whole instead of continued behind a part of another file.
TEST_F(FtpClientTest, AReplacedRemoteFileIsReceivedWholeNotContinued) {
    const std::string steps = FeatX + TypeI + R"({"cmd":"SIZE","reply":["213 1000"]},)" +
                              Answer("XSHA256", "250 {other}") + "," + PasvRetr +
                              Answer("XSHA256", "250 {sha}");
    ScriptedPeer peer(Scenario(LoginSteps + "," + steps));
    Target(peer.port());
    ftp->Passive = true;
    ftp->Verify = TVerifyMode::VmAuto;
    std::vector<std::string> restarts;
    ftp->OnResumeRestarted = [&](const std::string& why) { restarts.push_back(why); };
    testsupport::TempDir local;
    local.write("f.bin", std::string(100, 'x'));
    ftp->Connect();
    ftp->DownloadRestore("f.bin", local.file("f.bin"));
    EXPECT_EQ(local.read("f.bin"), PeerPattern(Size));
    EXPECT_EQ(restarts.size(), 1u);
    ftp->Disconnect();
    Strings commands = peer.commands();
    commands.erase(commands.begin(), commands.begin() + 2);
    EXPECT_EQ(commands, Strings({"FEAT", "TYPE I", "SIZE f.bin", "XSHA256 f.bin 0 100", "PASV",
                                 "RETR f.bin", "XSHA256 f.bin", "QUIT"}));
}

} // namespace

namespace {

// A server that keeps its byte range would send only that range on RETR: the resume must end
// before it, with the local part as it was.
TEST_F(FtpClientTest, AByteRangeTheServerKeepsEndsTheResumeBeforeRetr) {
    const std::string steps = FeatHash + TypeI + R"({"cmd":"SIZE","reply":["213 1000"]},
        {"cmd":"RANG","reply":["350 Range set"]},)" +
                              Answer("HASH", "213 SHA-256 0-1000 {sha} f.bin") + "," +
                              R"({"cmd":"RANG","reply":["500 Not now"]})";
    ScriptedPeer peer(Scenario(LoginSteps + "," + steps));
    Target(peer.port());
    ftp->Passive = true;
    ftp->Verify = TVerifyMode::VmAuto;
    testsupport::TempDir local;
    local.write("f.bin", std::string(100, 'x'));
    ftp->Connect();
    events.clear();
    const Outcome outcome = Attempt([&] { ftp->DownloadRestore("f.bin", local.file("f.bin")); });
    EXPECT_EQ(outcome.kind, "FTPException");
    EXPECT_EQ(outcome.message, "The server did not drop its byte range: 500 Not now");
    EXPECT_EQ(events, Strings({"failure 8"}));
    EXPECT_EQ(local.read("f.bin"), std::string(100, 'x'));
    if (ftp->Connected)
        Attempt([&] { ftp->Disconnect(); });
    Strings commands = peer.commands();
    commands.erase(commands.begin(), commands.begin() + 2);
    EXPECT_EQ(commands, Strings({"FEAT", "TYPE I", "SIZE f.bin", "RANG 0 99", "HASH f.bin",
                                 "RANG 1 0", "QUIT"}));
}

} // namespace

namespace {

// A server that takes REST and still sends the whole file: what came is no part of the local
// file, which is left as it was before the attempt, and the receive fails.
TEST_F(FtpClientTest, AServerThatIgnoresRestLeavesTheLocalFileAsItWas) {
    const std::string steps = TypeI + R"({"cmd":"SIZE","reply":["213 1000"]},
        {"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},
        {"cmd":"REST","reply":["350 Restarting at 400"]},
        {"cmd":"RETR","reply":["150 Opening"],"data":{"send_size":1000},"after":["226 Done"]})";
    ScriptedPeer peer(Scenario(LoginSteps + "," + steps));
    Target(peer.port());
    ftp->Passive = true;
    testsupport::TempDir local;
    local.write("f.bin", std::string(400, 'x'));
    ftp->Connect();
    const Outcome outcome = Attempt([&] { ftp->DownloadRestore("f.bin", local.file("f.bin")); });
    EXPECT_EQ(outcome.kind, "FTPException");
    EXPECT_EQ(outcome.message, "The local file holds 1400 bytes, but the remote file has 1000");
    EXPECT_EQ(local.read("f.bin"), std::string(400, 'x'));
    if (ftp->Connected)
        Attempt([&] { ftp->Disconnect(); });
}

} // namespace
