// Transfers checked against proftpd's own checksums (its digest module answers HASH and the X
// commands), both ways, plain and over TLS, and resumes that must continue only the same file.
#include "FtpServer.h"
#include "FtpTestFixture.h"
#include "UnpackedServers.h"

#include <algorithm>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::FtpServerTls;
using Strings = std::vector<std::string>;

// One combination of control connection security and data connection direction; each test below
// runs once for every listed combination.
struct ChecksumCase {
    bool tls;
    bool passive;
};
void PrintTo(const ChecksumCase& c, std::ostream* os) {
    *os << (c.tls ? "TLS" : "plain") << (c.passive ? " passive" : " active");
}

class ChecksumServerTest : public FtpClientTest,
                           public ::testing::WithParamInterface<ChecksumCase> {
protected:
    // The callbacks are set before Connect, and each test body starts with a connected client and
    // empty records.
    void SetUp() override {
        SKIP_WITHOUT_PROFTPD();
        server = std::make_unique<FtpServer>(
            FtpServerKind::Proftpd,
            testsupport::FtpServerOptions{.tls = GetParam().tls ? FtpServerTls::Explicit
                                                                : FtpServerTls::None});
        Target(*server, GetParam().passive, GetParam().tls);
        // With VmRequire a transfer that could not be checked fails, so a missing checksum cannot
        // pass for a success here.
        ftp->Verify = TVerifyMode::VmRequire;
        ftp->OnChecksum = [this](const TChecksumReport& report) { reports.push_back(report); };
        ftp->OnResumeRestarted = [this](const std::string& why) { restarts.push_back(why); };
        ftp->Connect();
        // Drops what connecting recorded, so the event lists in the tests start with the transfer
        // itself.
        events.clear();
    }

    // The file as the checks must have seen it: one report, a SHA-256 match of these bytes.
    void ExpectVerified(const std::string& path) {
        // Exactly one report is expected, so a test with two transfers clears the reports in
        // between. The assertion also guards the index below; it leaves only this helper, and the
        // calling test goes on.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports[0].Checked) << reports[0].Reason;
        EXPECT_EQ(reports[0].Algorithm, "SHA-256");
        EXPECT_EQ(reports[0].Digest, testsupport::Sha256OfFile(path));
    }

    // Matches the beginning of a status line only. The tests that use it set ReportCommandsSent
    // before the transfer, so that the commands show up in Status().
    bool Sent(const std::string& start) const {
        return std::any_of(Status().begin(), Status().end(),
                           [&](const std::string& s) { return s.rfind(start, 0) == 0; });
    }

    std::unique_ptr<FtpServer> server;
    testsupport::TempDir local;
    // Filled by the callbacks from SetUp. GoogleTest builds a new fixture for each test, so
    // nothing carries over from one test to the next.
    std::vector<TChecksumReport> reports;
    std::vector<std::string> restarts;
};

TEST_P(ChecksumServerTest, SendAndReceiveAreCheckedWithSha256) {
    ftp->ReportCommandsSent = true;
    // 716803 bytes, not a multiple of 1024, so the last block is a partial one.
    const std::string data = testsupport::RandomBytes(700 * 1024 + 3, 21);
    local.write("up.bin", data);
    ftp->Upload(local.file("up.bin"), server->remote("up.bin"));
    ExpectVerified(local.file("up.bin"));
    EXPECT_EQ(server->readFile("up.bin"), data);

    reports.clear();
    ftp->Download(server->remote("up.bin"), local.file("down bin"));
    ExpectVerified(local.file("down bin"));
    EXPECT_EQ(local.read("down bin"), data);
    EXPECT_TRUE(Sent("OPTS HASH SHA-256"));
    // The two transfers leave different traces: the upload records one "stop", the download two.
    EXPECT_EQ(events,
              Strings({"start", "stop", "success 9", "start", "stop", "stop", "success 9"}));
    ftp->Disconnect();
}

TEST_P(ChecksumServerTest, AResumeOfTheSameFileContinuesIt) {
    ftp->ReportCommandsSent = true;
    const std::string data = testsupport::RandomBytes(900 * 1024, 22);
    server->putFile("part.bin", data);
    // The first 300000 of 921600 bytes are already here. That length must come back as the end of
    // the range asked for and as the REST offset.
    local.write("part.bin", data.substr(0, 300000));
    ftp->DownloadRestore(server->remote("part.bin"), local.file("part.bin"));
    EXPECT_EQ(local.read("part.bin"), data);
    // No restart means the range check accepted the local part.
    EXPECT_TRUE(restarts.empty());
    EXPECT_TRUE(Sent("REST 300000"));
    // proftpd answers HASH for the whole file despite RANG: the range is asked with an X
    // command instead, and RANG is reset before RETR.
    EXPECT_TRUE(Sent("XSHA256 pub/part.bin 0 300000"));
    EXPECT_TRUE(Sent("RANG 1 0"));
    // The digest covers the whole file, old part and new, so a wrong joint would show even if the
    // received rest were right.
    ExpectVerified(local.file("part.bin"));
    ftp->Disconnect();
}

TEST_P(ChecksumServerTest, AResumeOfAReplacedFileReceivesItWhole) {
    const std::string data = testsupport::RandomBytes(600 * 1024, 23);
    server->putFile("new.bin", data);
    // The part keeps a plausible length and differs in a single byte, so only comparing digests
    // can tell that it belongs to another file.
    std::string stale = data.substr(0, 200000);
    stale[1234] ^= 1; // the file was replaced since this part was received
    local.write("new.bin", stale);
    ftp->DownloadRestore(server->remote("new.bin"), local.file("new.bin"));
    EXPECT_EQ(local.read("new.bin"), data);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_NE(restarts[0].find("differ"), std::string::npos) << restarts[0];
    ExpectVerified(local.file("new.bin"));
    // A receive begun with DownloadRestore ends with "success 8" even when it started over, not
    // with the 9 of a plain Download.
    EXPECT_EQ(events, Strings({"start", "stop", "stop", "success 8"}));
    ftp->Disconnect();
}

TEST_P(ChecksumServerTest, ACompleteLocalFileIsCheckedNotTakenOnTrust) {
    const std::string data = testsupport::RandomBytes(50000, 24);
    server->putFile("same.bin", data);
    local.write("same.bin", data);
    // The local file already has the remote length of 50000 bytes, yet a checksum report is still
    // required.
    ftp->DownloadRestore(server->remote("same.bin"), local.file("same.bin"));
    ExpectVerified(local.file("same.bin"));

    // Same size, other bytes: received anew rather than reported complete.
    reports.clear();
    std::string other = data;
    other[0] ^= 1;
    local.write("same.bin", other);
    ftp->DownloadRestore(server->remote("same.bin"), local.file("same.bin"));
    EXPECT_EQ(local.read("same.bin"), data);
    // The restarts are not cleared between the two calls, so a count of one also shows that the
    // first call, with identical bytes, caused none.
    EXPECT_EQ(restarts.size(), 1u);
    ExpectVerified(local.file("same.bin"));
    ftp->Disconnect();
}

// The values are tls, then passive: {false, true} runs as PlainPassive, {false, false} as
// PlainActive and {true, true} as TlsPassive.
INSTANTIATE_TEST_SUITE_P(Proftpd, ChecksumServerTest,
                         ::testing::Values(ChecksumCase{false, true}, ChecksumCase{false, false},
                                           ChecksumCase{true, true}),
                         [](const auto& info) {
                             return std::string(info.param.tls ? "Tls" : "Plain") +
                                    (info.param.passive ? "Passive" : "Active");
                         });

} // namespace
