// The fixtures themselves: each server kind starts, serves anonymous downloads and uploads in
// passive and active mode, refuses a login when asked, and goes away with its root.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "FtpServer.h"

using namespace testsupport;

namespace {

constexpr int kCurlCouldNotConnect = 7;
constexpr int kCurlLoginDenied = 67;

struct Mode {
    const char* name;
    std::vector<std::string> curlArgs;
};

const std::vector<Mode> kModes = {{"passive", {}}, {"active", {"--ftp-port", "127.0.0.1"}}};

std::string Url(const FtpServer& server, const std::string& name) {
    return "ftp://127.0.0.1:" + std::to_string(server.port()) + "/" + server.remote(name);
}

ProcessResult Curl(const Mode& mode, std::vector<std::string> args) {
    // -s hides the progress meter and -S keeps error messages. RunProcess merges stderr into the
    // output, so a meter would mix with downloaded bytes. The time limit turns a hung transfer
    // into a nonzero exit code.
    std::vector<std::string> argv = {"curl", "-s", "-S", "--max-time", "30"};
    argv.insert(argv.end(), mode.curlArgs.begin(), mode.curlArgs.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

class FtpServerTest : public ::testing::TestWithParam<FtpServerKind> {
protected:
    std::unique_ptr<FtpServer> Start(FtpServerOptions options = {}) {
        return std::make_unique<FtpServer>(GetParam(), options);
    }
    void SetUp() override {
        // A skip in SetUp() also keeps the test body from running, so no server is started without
        // root.
        if (GetParam() == FtpServerKind::Vsftpd && ::geteuid() != 0)
            GTEST_SKIP() << "vsftpd runs only as root";
    }
    TempDir local;
};

TEST_P(FtpServerTest, ServesDownloadsInBothModes) {
    auto server = Start();
    const std::string bytes = RandomBytes(300000, 1);
    server->putFile("x.bin", bytes);
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        ProcessResult result = Curl(mode, {"-o", local.file("x.bin"), Url(*server, "x.bin")});
        // ASSERT rather than EXPECT: after a failed download there may be no file, and
        // local.read() would throw instead of showing curl's message and the server log.
        ASSERT_EQ(result.exitCode, 0) << result.output << server->log();
        EXPECT_EQ(local.read("x.bin"), bytes);
    }
}

TEST_P(FtpServerTest, TakesUploadsInBothModesAndOverwrites) {
    auto server = Start();
    // The file exists before the first pass, so the passive upload has to overwrite as well as the
    // active one.
    server->putFile("up.bin", "old contents");
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        // The argument count serves as the seed: 0 for passive, 2 for active. The two uploads
        // therefore differ, and bytes left from the first cannot pass for the second.
        const std::string bytes = RandomBytes(200000, mode.curlArgs.size());
        local.write("up.bin", bytes);
        ProcessResult result = Curl(mode, {"-T", local.file("up.bin"), Url(*server, "up.bin")});
        ASSERT_EQ(result.exitCode, 0) << result.output << server->log();
        EXPECT_EQ(server->readFile("up.bin"), bytes);
    }
}

TEST_P(FtpServerTest, ThrottledServerStillTransfers) {
    auto server = Start({.refuseLogin = false, .maxRate = 1 << 20});
    server->putFile("small", "some bytes\r\n");
    // Without -o curl writes the file to stdout, so result.output holds the file's own bytes. The
    // CRLF shows that line ends arrive unchanged.
    ProcessResult result = Curl(kModes[0], {Url(*server, "small")});
    ASSERT_EQ(result.exitCode, 0) << result.output << server->log();
    EXPECT_EQ(result.output, "some bytes\r\n");
}

TEST_P(FtpServerTest, RefusesLoginWhenAsked) {
    auto server = Start({.refuseLogin = true});
    // The file exists, so a missing file cannot be the cause of the failure.
    server->putFile("x", "x");
    ProcessResult result = Curl(kModes[0], {Url(*server, "x")});
    EXPECT_EQ(result.exitCode, kCurlLoginDenied) << result.output;
}

TEST_P(FtpServerTest, StopsAndCleansUpWhenDestroyed) {
    auto server = Start();
    // Port and folder are copied now because the server object is gone after reset().
    const int port = server->port();
    const std::string dir = server->dir();
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(dir));
    ProcessResult result = RunProcess(
        {"curl", "-s", "--max-time", "10", "ftp://127.0.0.1:" + std::to_string(port) + "/"});
    // Code 7 means the connection itself failed, so nothing accepts on the port any more. A port
    // that merely stayed silent would run into --max-time and give another code, 28.
    EXPECT_EQ(result.exitCode, kCurlCouldNotConnect);
}

// The last argument names each instance after its server kind instead of an index. GoogleTest
// accepts only letters, digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Kinds, FtpServerTest,
                         ::testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib),
                         [](const auto& info) { return std::string(FtpServerKindName(info.param)); });

// A server holding a copy of a test's descriptor would keep that test's peer from seeing a close.
TEST(ChildProcessTest, ServerInheritsNoDescriptorOfTheTest) {
    int fds[2];
    // The pipe is made before the server starts, so the fork copies both ends, and without
    // O_CLOEXEC they would survive exec too. Only an explicit close in the child gets rid of them.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    FtpServer server(FtpServerKind::Pyftpdlib);
    ::close(fds[1]);
    char byte;
    // With every write end closed, read() returns 0 for end of file. If the server still held one,
    // the nonblocking read would return -1 at once instead of hanging the test.
    EXPECT_EQ(::read(fds[0], &byte, 1), 0) << "the write end lives on in the server";
    ::close(fds[0]);
}

TEST(TestDataTest, RandomBytesAreReproducibleAndCoverAllValues) {
    // 4099 is 4 * 1024 + 3, so the last generated word is used only in part.
    const std::string a = RandomBytes(4099, 7);
    EXPECT_EQ(a.size(), 4099u);
    EXPECT_EQ(a, RandomBytes(4099, 7));
    EXPECT_NE(a, RandomBytes(4099, 8));
    EXPECT_NE(a.find('\0'), std::string::npos);
    EXPECT_NE(a.find('\xff'), std::string::npos);
}

TEST(TestDataTest, Sha256OfFileMatchesKnownDigest) {
    TempDir dir;
    dir.write("abc", "abc");
    // The published SHA-256 test vector for the three bytes "abc".
    EXPECT_EQ(Sha256OfFile(dir.file("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TempDirTest, RemovesItselfWithItsContents) {
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        // The length is given because the literal starts with a NUL; without it the string would
        // be empty.
        dir.write("a", std::string("\0\r\n", 3));
        EXPECT_EQ(dir.read("a"), std::string("\0\r\n", 3));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
