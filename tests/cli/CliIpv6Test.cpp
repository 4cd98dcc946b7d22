// spedora-cli over IPv6: literal addresses with and without brackets, and a name with an IPv6
// and an IPv4 address where only one of them has a server, so the other must be fallen back
// from. The name lives in a private /etc/hosts (and /etc/gai.conf for the order) that only the
// program sees: it runs in a mount namespace of its own.
#include "CliRunner.h"
#include "FtpServer.h"
#include "Ipv6Loopback.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace clitest {
namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::RandomBytes;

std::vector<std::string> Args(const FtpServer& server, bool passive,
                              std::vector<std::string> words) {
    std::vector<std::string> args = {"-p", std::to_string(server.port()), "-t", "5000", "-v"};
    if (passive)
        args.push_back("--passive");
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

class CliIpv6Literal : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SKIP_WITHOUT_IPV6_LOOPBACK(); }
};

TEST_P(CliIpv6Literal, SendsAndReceivesWithOrWithoutBrackets) {
    const bool passive = GetParam();
    FtpServer server(FtpServerKind::Vsftpd, {.ipv6 = true});
    testsupport::TempDir work;
    const std::string bytes = RandomBytes(200 * 1024 + 3, 5);
    work.write("out.bin", bytes);

    CliResult sent =
        RunCli({.args = Args(server, passive,
                             {"send", "[::1]", work.file("out.bin"), server.remote("up.bin")}),
                .cwd = work.path()});
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_NE(sent.err.find("Connected to ::1\n"), std::string::npos) << sent.err;
    ASSERT_TRUE(server.hasFile("up.bin"));
    EXPECT_TRUE(server.readFile("up.bin") == bytes);

    // A part of it is here already, from a broken-off receive: the receive resumes behind it.
    work.write("up.bin.part", bytes.substr(0, 1000));
    testsupport::MarkAsOurPartial(work.file("up.bin.part"), "::1", server.remote("up.bin"));
    CliResult received =
        RunCli({.args = Args(server, passive, {"receive", "::1", server.remote("up.bin")}),
                .cwd = work.path()});
    EXPECT_EQ(received.exitCode, 0) << received.err;
    EXPECT_TRUE(work.read("up.bin") == bytes);
    if (passive) {
        EXPECT_NE(received.err.find("229 "), std::string::npos) << received.err;
        EXPECT_EQ(received.err.find("227 "), std::string::npos) << received.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliIpv6Literal, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// Runs the program with `hosts` (and `gai`, when not empty) mounted over the system's files.
std::vector<std::string> PrivateResolver(const std::string& hosts, const std::string& gai) {
    return {"/usr/bin/unshare",
            "-m",
            "--",
            "/bin/sh",
            "-c",
            "h=$1; g=$2; shift 2; mount --bind \"$h\" /etc/hosts || exit 125; "
            "[ -z \"$g\" ] || mount --bind \"$g\" /etc/gai.conf || exit 125; exec \"$@\"",
            "sh",
            hosts,
            gai};
}

// Why a private resolver cannot be set up here; empty when it can.
std::string PrivateResolverMissing() {
    if (::geteuid() != 0)
        return "private mount namespaces need root";
    if (!std::filesystem::exists("/usr/bin/unshare") || !std::filesystem::exists("/etc/gai.conf"))
        return "unshare or /etc/gai.conf missing";
    if (testsupport::RunProcess({"/usr/bin/unshare", "-m", "--", "/bin/true"}).exitCode != 0)
        return "this machine allows no private mount namespace";
    return {};
}

struct FallbackCase {
    const char* name;
    bool ipv4First;    // the resolver's order: IPv4 before IPv6 (a private gai.conf)
    bool serverOnIpv6; // the other address has nothing listening on the port
    bool passive;
};
void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

class CliNameFallback : public ::testing::TestWithParam<FallbackCase> {
protected:
    void SetUp() override {
        SKIP_WITHOUT_IPV6_LOOPBACK();
        const std::string missing = PrivateResolverMissing();
        if (!missing.empty())
            GTEST_SKIP() << missing << ": name fallback test skipped";
    }
};

TEST_P(CliNameFallback, ReachesTheServerWhicheverAddressComesFirst) {
    const FallbackCase c = GetParam();
    FtpServer server(FtpServerKind::Vsftpd, {.ipv6 = c.serverOnIpv6});
    const std::string bytes = RandomBytes(100 * 1024 + 9, 3);
    server.putFile("f.bin", bytes);
    testsupport::TempDir work;
    work.write("hosts", "::1 dual.spedora.test\n127.0.0.1 dual.spedora.test\n");
    // Without a private gai.conf the system's default order puts ::1 first.
    if (c.ipv4First)
        work.write("gai.conf", "precedence ::1/128 50\nprecedence ::/0 40\n"
                               "precedence ::ffff:0:0/96 100\n");

    CliResult r = RunCli(
        {.args = Args(server, c.passive,
                      {"receive", "dual.spedora.test", server.remote("f.bin"), "got.bin"}),
         .cwd = work.path(),
         .wrapper = PrivateResolver(work.file("hosts"), c.ipv4First ? work.file("gai.conf") : "")});
    ASSERT_NE(r.exitCode, 125) << "the private resolver could not be mounted: " << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(work.read("got.bin") == bytes);
    const std::string used = c.serverOnIpv6 ? "::1" : "127.0.0.1";
    EXPECT_NE(r.err.find("Connected to " + used + "\n"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CliNameFallback,
    ::testing::Values(FallbackCase{"Ipv6FirstAndServing", false, true, false},
                      FallbackCase{"Ipv6FirstButDeadFallsBackToIpv4", false, false, true},
                      FallbackCase{"Ipv4FirstButDeadFallsBackToIpv6", true, true, true},
                      FallbackCase{"Ipv4FirstAndServing", true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace clitest
