// Sends to real servers that take data slowly, with a time-out far shorter than the time the
// system's buffers need to drain: a slow server is no failure, and what the client shows as
// sent is what the server has taken, not what was handed to the system.
#include "FtpServer.h"
#include "FtpTestFixture.h"
#include "UnpackedServers.h"

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::FtpServerTls;

struct SlowCase {
    FtpServerKind kind;
    bool tls;
    std::int64_t rate = 2 << 20; // bytes a second
    // Far less than the system's buffers take to drain, but more than the server's longest
    // pause (pyftpdlib's throttle sleeps up to 2 s at a time).
    std::int32_t timeOutMs = 400;
};

void PrintTo(const SlowCase& c, std::ostream* os) {
    *os << testsupport::FtpServerKindName(c.kind) << (c.tls ? " TLS" : " plain");
}

std::string CaseName(const ::testing::TestParamInfo<SlowCase>& info) {
    return std::string(testsupport::FtpServerKindName(info.param.kind)) +
           (info.param.tls ? "Tls" : "Plain");
}

constexpr std::size_t Size = 5 << 20; // more than the system buffers

class SlowServerTest : public FtpClientTest, public ::testing::WithParamInterface<SlowCase> {
protected:
    void SetUp() override {
        SKIP_WITHOUT_UNPACKED_SERVER(GetParam().kind);
        server = std::make_unique<FtpServer>(
            GetParam().kind,
            testsupport::FtpServerOptions{
                .maxRate = GetParam().rate, .tls = GetParam().tls ? FtpServerTls::Explicit : FtpServerTls::None});
    }
    std::unique_ptr<FtpServer> server;
    testsupport::TempDir local;
};

TEST_P(SlowServerTest, ASendEndsWholeAndItsProgressIsWhatTheServerTook) {
    const std::string data = testsupport::RandomBytes(Size, 11);
    local.write("slow.bin", data);
    Target(*server, true, GetParam().tls);
    ftp->TimeOut = GetParam().timeOutMs;
    ftp->Connect();
    // Each progress event: what the socket took, and what the client says the server has.
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    ftp->OnPacketSent = [&](TObject*) {
        seen.emplace_back(ftp->DataSocket->BytesSent, ftp->BytesSent());
    };
    const Outcome outcome = Attempt([&] { ftp->Upload(local.path() + "/slow.bin", "pub/slow.bin"); });
    EXPECT_EQ(outcome.kind, "") << outcome.message;
    EXPECT_TRUE(server->readFile("slow.bin") == data) << "the server's copy differs";

    ASSERT_FALSE(seen.empty());
    for (const auto& [handed, taken] : seen)
        EXPECT_LE(taken, handed);
    // Once the system held the last byte, the server still had far more than a few chunks to
    // take (megabytes, here), and the progress said so; it then reached the whole file.
    const auto last = std::find_if(seen.begin(), seen.end(),
                                   [](const auto& s) { return s.first == std::int64_t(Size); });
    ASSERT_NE(last, seen.end());
    EXPECT_LT(last->second, std::int64_t(Size) - 4 * BufferDataSize);
    EXPECT_EQ(seen.back().second, std::int64_t(Size));
}

INSTANTIATE_TEST_SUITE_P(Servers, SlowServerTest,
                         ::testing::Values(SlowCase{FtpServerKind::Vsftpd, false},
                                           SlowCase{FtpServerKind::Vsftpd, true},
                                           SlowCase{FtpServerKind::Pyftpdlib, false, 1 << 20, 2500},
                                           SlowCase{FtpServerKind::Proftpd, true}),
                         CaseName);

} // namespace
