// Receives and resumes from pure-ftpd, whose 150 reply tells the size in kilobytes
// ("150 3255.2 kbytes to download") and no byte count: both data modes, plain and over TLS.
#include "FtpServer.h"
#include "FtpTestFixture.h"
#include "UnpackedServers.h"

#include <algorithm>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::FtpServerTls;
using Strings = std::vector<std::string>;

// Both members are always given, and the four combinations are all run.
struct PureCase {
    bool passive;
    bool tls;
};
void PrintTo(const PureCase& c, std::ostream* os) {
    *os << (c.passive ? "passive" : "active") << (c.tls ? " TLS" : " plain");
}

class PureFtpdTest : public FtpClientTest, public ::testing::WithParamInterface<PureCase> {
protected:
    // Starts the server with explicit TLS or with none, and Target then makes the client require
    // TLS in the same cases. The connect's events are cleared, so the test sees those of its
    // transfers only.
    void SetUp() override {
        SKIP_WITHOUT_UNPACKED_SERVER(FtpServerKind::PureFtpd);
        server = std::make_unique<FtpServer>(
            FtpServerKind::PureFtpd,
            testsupport::FtpServerOptions{.tls = GetParam().tls ? FtpServerTls::Explicit
                                                                : FtpServerTls::None});
        Target(*server, GetParam().passive, GetParam().tls);
        ftp->OnPlainText = [](TPlainTextRisk, bool&) {}; // a test account
        ftp->Connect();
        events.clear();
    }

    std::unique_ptr<FtpServer> server;
    testsupport::TempDir local;
};

TEST_P(PureFtpdTest, ReceivesAndResumesWhatItsKilobytesAnnounce) {
    // 3,333,333 / 1024 is 3255.2, a size that is no whole number of kilobytes, so the announced
    // figure cannot give the exact byte count.
    const std::string data = testsupport::RandomBytes(3'333'333, 51);
    server->putFile("big.bin", data);
    ftp->Download(server->remote("big.bin"), local.file("big.bin"));
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(local.read("big.bin") == data);
    // Checks the premise of the test: if the server stopped announcing kilobytes, the transfers
    // could still pass without exercising that reply.
    EXPECT_TRUE(std::any_of(Status().begin(), Status().end(), [](const std::string& s) {
        return s.find("kbytes to download") != std::string::npos;
    })) << "pure-ftpd's 150 reply changed: the case is no longer shown";

    // The local part is a true prefix of the remote file, so resuming has 2,333,333 bytes left to
    // fetch and the result must equal the whole.
    local.write("part.bin", data.substr(0, 1'000'000));
    ftp->DownloadRestore(server->remote("big.bin"), local.file("part.bin"));
    EXPECT_TRUE(local.read("part.bin") == data);
    // Both transfers share one list. The plain download ends with code 9 and the resumed one with
    // code 8; each reports "stop" twice.
    EXPECT_EQ(events, Strings({"start", "stop", "stop", "success 9", "start", "stop", "stop",
                               "success 8"}));
    ftp->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Modes, PureFtpdTest,
                         ::testing::Values(PureCase{false, false}, PureCase{true, false},
                                           PureCase{false, true}, PureCase{true, true}),
                         [](const auto& info) {
                             return std::string(info.param.passive ? "Passive" : "Active") +
                                    (info.param.tls ? "Tls" : "Plain");
                         });

} // namespace
