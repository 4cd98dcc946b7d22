// Transfers through real FTP servers (vsftpd, pyftpdlib), in active and in passive mode, over
// IPv4 and over IPv6, compared byte for byte.
#include "FtpServer.h"
#include "FtpTestFixture.h"
#include "Ipv6Loopback.h"

#include <algorithm>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using Strings = std::vector<std::string>;

// One server, data mode and address family; ipv6 defaults to off, so IPv4 cases leave it out.
struct ServerCase {
    FtpServerKind kind;
    bool passive;
    bool ipv6 = false;
};
void PrintTo(const ServerCase& c, std::ostream* os) {
    *os << FtpServerKindName(c.kind) << (c.passive ? " passive" : " active")
        << (c.ipv6 ? " IPv6" : "");
}

// googletest needs a unique name for each case, so the server, the mode and the family all go into
// it.
std::string CaseName(const ::testing::TestParamInfo<ServerCase>& info)
{
    return std::string(testsupport::FtpServerKindName(info.param.kind)) +
           (info.param.passive ? "Passive" : "Active") + (info.param.ipv6 ? "Ipv6" : "");
}

// Starts the server in the constructor, before SetUp can skip, which is why the options have to be
// valid on a machine without IPv6 too. Connecting is left to Login, so that a test can prepare its
// files first.
class RealServerTest : public FtpClientTest, public ::testing::WithParamInterface<ServerCase> {
protected:
    // Without an IPv6 loopback the server starts on IPv4 and the IPv6 case skips.
    RealServerTest()
        : server(GetParam().kind, {.ipv6 = GetParam().ipv6 && testsupport::HasIpv6Loopback()})
    {
    }
    void SetUp() override
    {
        if (GetParam().ipv6)
            SKIP_WITHOUT_IPV6_LOOPBACK();
    }

    void Login()
    {
        Target(server.port());
        ftp->Host = server.host();
        ftp->Passive = GetParam().passive;
        ftp->Connect();
        events.clear();
    }

    // Passive mode asked with the command of the control connection's family.
    void ExpectPassiveReplyOfTheFamily()
    {
        // Active mode gets no such reply, so there is nothing to check.
        if (!GetParam().passive)
            return;
        // 229 answers EPSV and 227 answers PASV. The trailing blank keeps the match to the reply
        // code itself at the start of a status text.
        const std::string code = GetParam().ipv6 ? "229 " : "227 ";
        EXPECT_TRUE(std::any_of(Status().begin(), Status().end(),
                                [&](const std::string& s) { return s.rfind(code, 0) == 0; }))
            << "no " << code << "reply";
    }

    std::string Sha(const std::string& path) { return testsupport::Sha256OfFile(path); }

    // Destroyed before the client, which belongs to the base class, so the tests disconnect before
    // they return.
    FtpServer server;
    testsupport::TempDir local;
};

TEST_P(RealServerTest, UploadsAndDownloadsAFewMebibytes)
{
    // The odd 17 bytes keep the size from being a multiple of any usual buffer size, so the last
    // block is a partial one.
    const std::string data = testsupport::RandomBytes(3 * 1024 * 1024 + 17, 7);
    local.write("up.bin", data);
    Login();
    ftp->Upload(local.file("up.bin"), server.remote("up.bin"));
    EXPECT_EQ(ftp->BytesTotal, std::int64_t(data.size()));
    // Must hold before the hash below reads the file from the server's folder.
    ASSERT_TRUE(server.hasFile("up.bin"));
    // Hashes are compared instead of contents, which keeps a failure message short.
    EXPECT_EQ(Sha(server.dir() + "/up.bin"), Sha(local.file("up.bin")));

    ftp->Download(server.remote("up.bin"), local.file("down.bin"));
    EXPECT_EQ(Sha(local.file("down.bin")), Sha(local.file("up.bin")));
    EXPECT_EQ(ftp->BytesTotal, std::int64_t(data.size()));
    EXPECT_EQ(events, Strings({"start", "stop", "success 9", "start", "stop", "stop", "success 9"}));
    ExpectPassiveReplyOfTheFamily();
    ftp->Disconnect();
}

// With no data at all, the transfer must still create the file, raise the same events as a full
// one and report success.
TEST_P(RealServerTest, MovesAnEmptyFile)
{
    local.write("empty.bin", "");
    Login();
    ftp->Upload(local.file("empty.bin"), server.remote("empty.bin"));
    ASSERT_TRUE(server.hasFile("empty.bin"));
    EXPECT_EQ(server.readFile("empty.bin"), "");
    // Old content makes the check meaningful: the download has to empty the existing file, not
    // merely leave it alone when no byte arrives.
    local.write("down.bin", "old content");
    ftp->Download(server.remote("empty.bin"), local.file("down.bin"));
    EXPECT_EQ(local.read("down.bin"), "");
    EXPECT_TRUE(Reported("Received 0 Bytes"));
    EXPECT_EQ(events, Strings({"start", "stop", "success 9", "start", "stop", "stop", "success 9"}));
    ftp->Disconnect();
}

TEST_P(RealServerTest, ResumesAPartlyPresentFile)
{
    const std::string data = testsupport::RandomBytes(1024 * 1024 + 5, 11);
    server.putFile("part.bin", data);
    // 300001 is no round block size, so the restart offset falls in the middle of a block.
    local.write("part.bin", data.substr(0, 300001));
    Login();
    ftp->DownloadRestore(server.remote("part.bin"), local.file("part.bin"));
    EXPECT_EQ(local.read("part.bin"), data);
    // BytesTotal counts what this transfer has to bring, not the whole file: 1048581 - 300001 =
    // 748580.
    EXPECT_EQ(ftp->BytesTotal, std::int64_t(data.size() - 300001));
    EXPECT_EQ(events, Strings({"start", "stop", "stop", "success 8"}));
    ExpectPassiveReplyOfTheFamily();
    ftp->Disconnect();
}

// A refusal must leave nothing behind: no local file, no data socket, and a control connection
// that can go on.
TEST_P(RealServerTest, MissingRemoteFileIsRefused)
{
    Login();
    const Outcome outcome =
        Attempt([&] { ftp->Download(server.remote("missing.bin"), local.file("missing.bin")); });
    EXPECT_EQ(outcome.kind, "FTPException");
    EXPECT_EQ(outcome.message.substr(0, 4), "550 ");
    // OnFailure comes twice for one refused transfer, and no "start" precedes it, since no data
    // ever flowed.
    EXPECT_EQ(events, Strings({"failure 9", "failure 9"}));
    EXPECT_FALSE(local.exists("missing.bin"));
    EXPECT_EQ(ftp->DataSocket, nullptr);
    // The control connection is still good for the next transfer.
    server.putFile("there.bin", "abc");
    ftp->Download(server.remote("there.bin"), local.file("there.bin"));
    EXPECT_EQ(local.read("there.bin"), "abc");
    ftp->Disconnect();
}

// Every combination of the two servers, the two modes and the two address families is run.
INSTANTIATE_TEST_SUITE_P(Servers, RealServerTest,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, false},
                                           ServerCase{FtpServerKind::Vsftpd, true},
                                           ServerCase{FtpServerKind::Pyftpdlib, false},
                                           ServerCase{FtpServerKind::Pyftpdlib, true},
                                           ServerCase{FtpServerKind::Vsftpd, false, true},
                                           ServerCase{FtpServerKind::Vsftpd, true, true},
                                           ServerCase{FtpServerKind::Pyftpdlib, false, true},
                                           ServerCase{FtpServerKind::Pyftpdlib, true, true}),
                         CaseName);

class RefusedLoginTest : public FtpClientTest,
                         public ::testing::WithParamInterface<FtpServerKind> {};

// The failed login has to end in a closed connection, not in a half-open one that still counts as
// connected. The server's 530 reply reaches the caller as the exception's message, and "connection
// failed" comes before "disconnect".
TEST_P(RefusedLoginTest, EndsConnectWithTheRefusal)
{
    FtpServer server(GetParam(), {.refuseLogin = true});
    Target(server.port());
    const Outcome outcome = Attempt([&] { ftp->Connect(); });
    EXPECT_EQ(outcome.kind, "FTPException");
    EXPECT_EQ(outcome.message.substr(0, 4), "530 ");
    EXPECT_FALSE(ftp->Connected);
    EXPECT_EQ(events, Strings({"connection failed", "disconnect"}));
    EXPECT_TRUE(Reported("Disconnected"));
}

INSTANTIATE_TEST_SUITE_P(Servers, RefusedLoginTest,
                         ::testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib),
                         [](const auto& info) {
                             return std::string(testsupport::FtpServerKindName(info.param));
                         });

} // namespace

namespace {

// A server that refuses passive mode gets one try in active mode, which then stays for the
// rest of the connection.
TEST_F(FtpClientTest, ARefusedPassiveModeFallsBackToActiveForTheConnection) {
    // The server refuses passive mode, while the client below asks for it with the fallback
    // switched on.
    testsupport::FtpServer server(testsupport::FtpServerKind::Vsftpd, {.refusePassive = true});
    server.putFile("a.bin", "0123456789");
    testsupport::TempDir local;
    Target(server.port());
    ftp->Passive = true;
    ftp->DataModeFallback = true;
    std::vector<bool> fallbacks;
    ftp->OnDataModeFallback = [&](bool nowPassive, const std::string&) {
        fallbacks.push_back(nowPassive);
    };
    ftp->Connect();
    // The first transfer is a resume, so the second try in active mode has to keep the offset:
    // "0123" on disk must become "0123456789" without a repeated or missing digit.
    local.write("a.bin", "0123");
    ftp->DownloadRestore(server.remote("a.bin"), local.file("a.bin"));
    EXPECT_EQ(local.read("a.bin"), "0123456789");
    ftp->Download(server.remote("a.bin"), local.file("b.bin"));
    EXPECT_EQ(local.read("b.bin"), "0123456789");
    // Two downloads ran but only one fallback was told, with nowPassive false, so the second
    // download went straight to active mode.
    EXPECT_EQ(fallbacks, std::vector<bool>{false});
    EXPECT_FALSE(ftp->Passive);
    ftp->Disconnect();
    ftp->Connect(); // a new connection starts in the chosen mode again
    // The fallback had turned Passive off, as checked above; connecting again restores the mode
    // the caller chose.
    EXPECT_TRUE(ftp->Passive);
    ftp->Disconnect();
}

} // namespace
