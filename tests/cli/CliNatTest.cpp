// Behind a NAT router that forgets connections idle a few seconds (network namespaces of the
// test's own, tests/cli/nat_rig.sh): the control connection waits silent while a transfer runs
// longer than that. Keep-alive probes keep its mapping, so the final reply arrives; without
// them the reply is lost, and the next login proves the file whole instead of moving it again.
#include "CliRunner.h"
#include "FtpServer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace clitest;
using testsupport::ChildProcess;
using testsupport::RandomBytes;
using testsupport::RunProcess;

constexpr const char* ServerAddress = "10.231.2.2";
// Inside the server's namespace of its own, where nothing else listens.
constexpr const char* ServerPort = "2121";
constexpr const char* ForgetSeconds = "3"; // longer than the server's throttle pauses (2 s)
constexpr std::size_t Size = 8 << 20;      // some 5 s at the server's pace
constexpr const char* Rate = "1000000";

// The three namespaces and the server in its own, for the test's lifetime.
class NatRig {
public:
    NatRig() : id_("sp" + std::to_string(::getpid())) {
        const testsupport::ProcessResult up =
            RunProcess({"/bin/bash", SPEDORA_NAT_RIG, "up", id_, ForgetSeconds});
        if (up.exitCode != 0)
            throw std::runtime_error("the NAT rig did not come up: " + up.output);
        std::filesystem::create_directories(root_.file("pub"));
        std::filesystem::permissions(root_.file("pub"), std::filesystem::perms::all);
        server_.start({"/usr/sbin/ip", "netns", "exec", id_ + "-srv", "/usr/bin/python3",
                       SPEDORA_PYFTPD_SCRIPT, "--host", ServerAddress, "--port", ServerPort,
                       "--pasv-first", "30000", "--pasv-last", "30099", "--root",
                       root_.path(), "--max-rate", Rate},
                      root_.file("server.log"));
        const testsupport::ProcessResult listening =
            RunProcess({"/bin/bash", SPEDORA_NAT_RIG, "wait", id_, ServerPort});
        if (listening.exitCode != 0)
            throw std::runtime_error("the server did not start: " + listening.output);
    }
    ~NatRig() {
        server_.stop();
        RunProcess({"/bin/bash", SPEDORA_NAT_RIG, "down", id_});
    }
    NatRig(const NatRig&) = delete;
    NatRig& operator=(const NatRig&) = delete;

    // The words that run a program in the client's namespace.
    std::vector<std::string> client() const {
        return {"/usr/sbin/ip", "netns", "exec", id_ + "-cli"};
    }
    // The server's folder behind pub/.
    std::string pub(const std::string& name) const { return root_.file("pub/" + name); }

private:
    std::string id_;
    testsupport::TempDir root_;
    ChildProcess server_;
};

bool RigPossible(std::string& why) {
    if (::geteuid() != 0)
        why = "network namespaces need root";
    else if (!std::filesystem::exists("/usr/sbin/ip") || !std::filesystem::exists("/usr/sbin/nft"))
        why = "no ip or nft (iproute2, nftables)";
    return why.empty();
}

struct NatCase {
    const char* name;
    bool send;
    const char* keepAlive; // SPEDORA_FTP_KEEPALIVE
    const char* retries;
};
void PrintTo(const NatCase& c, std::ostream* os) {
    *os << c.name;
}

class CliBehindNat : public ::testing::TestWithParam<NatCase> {};

TEST_P(CliBehindNat, ALongTransferEndsWholeAndMovesOnce) {
    std::string why;
    if (!RigPossible(why)) {
        if (std::getenv("SPEDORA_REQUIRE_SERVERS") != nullptr)
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    const NatCase& c = GetParam();
    NatRig rig;
    testsupport::TempDir work;
    const std::string bytes = RandomBytes(Size, 17);
    if (c.send)
        work.write("f.bin", bytes);
    else
        testsupport::WriteWholeFile(rig.pub("f.bin"), bytes);
    const std::vector<std::string> words =
        c.send ? std::vector<std::string>{"send", ServerAddress, "f.bin", "pub/f.bin"}
               : std::vector<std::string>{"receive", ServerAddress, "pub/f.bin"};
    std::vector<std::string> args = {"-v", "--passive", "--no-netrc", "-p", ServerPort,
                                     "--retries", c.retries};
    args.insert(args.end(), words.begin(), words.end());
    const CliResult r = RunCli({.args = args,
                                .cwd = work.path(),
                                .env = {{"SPEDORA_FTP_KEEPALIVE", c.keepAlive}},
                                .wrapper = rig.client()},
                               std::chrono::seconds(90));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(testsupport::ReadWholeFile(c.send ? rig.pub("f.bin") : work.file("f.bin")) ==
                bytes);
    // The file moved once: a second try, where there was one, only proved it.
    EXPECT_EQ(Count(r.err, c.send ? "\nSTOR " : "\nRETR "), 1u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Router, CliBehindNat,
    ::testing::Values(NatCase{"ReceiveKeptAlive", false, "1", "0"},
                      NatCase{"SendKeptAlive", true, "1", "0"},
                      NatCase{"ReceiveProvenAfterTheReplyWasLost", false, "0", "1"},
                      NatCase{"SendProvenAfterTheReplyWasLost", true, "0", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
