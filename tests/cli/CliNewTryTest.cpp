// A new try after a broken link never mixes two files and never lowers protection: the
// server's copy is continued only when this run's STOR of it was accepted, and once a login of
// the run went over TLS a later one that meets no AUTH TLS ends before its login. A resume
// that fails leaves the user's file as it found it.
#include "CliRunner.h"
#include "FtpServer.h"
#include "ScriptedPeer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace clitest;

constexpr std::size_t Size = 200000;

const std::string Pasv =
    R"({"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]})";
// A server without TLS, as `auto` finds it.
const std::string Login = R"({"cmd":"AUTH","reply":["500 Not understood"]},
    {"cmd":"USER","reply":["331 Password"]},
    {"cmd":"PASS","reply":["230 In"]},{"cmd":"FEAT","reply":["211-Features:"," SIZE","211 End"]},
    {"cmd":"TYPE","reply":["200 Binary"]})";

std::vector<std::string> Tagged(const std::vector<std::string>& record, const std::string& tag) {
    std::vector<std::string> lines;
    for (const std::string& line : record)
        if (line.rfind(tag, 0) == 0)
            lines.push_back(line.substr(tag.size()));
    return lines;
}

struct SendCase {
    const char* name;
    const char* firstStor;   // the first try's STOR step
    const char* secondSteps; // the new try's steps after its SIZE and PASV
    std::vector<std::string> secondCommands;
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class CliNewTry : public ::testing::TestWithParam<SendCase> {};

TEST_P(CliNewTry, ContinuesOnlyWhatThisRunSent) {
    const SendCase& c = GetParam();
    testsupport::TempDir work;
    work.write("f.bin", PeerPattern(Size));
    // The server holds an older f.bin of 1000 bytes, and no checksum to tell it apart.
    ScriptedPeer peer(std::string(R"({"deadline":20,"steps":[{"send":["220 Ready"]},)") + Login +
                      R"(,{"cmd":"SIZE","reply":["213 1000"]},)" + Pasv + "," + c.firstStor +
                      R"(],"also":[{"send":["220 Ready"]},)" + Login + "," +
                      R"({"cmd":"SIZE","reply":["213 65536"]},)" + Pasv + "," + c.secondSteps +
                      "]}");
    const CliResult r =
        RunCli({.args = {"--passive", "--no-netrc", "--retries", "1", "-p",
                         std::to_string(peer.port()), "send", "127.0.0.1", "f.bin", "f.bin"},
                .cwd = work.path()},
               std::chrono::seconds(40));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> record = peer.record();
    EXPECT_EQ(Tagged(record, "ALSO_CMD "), c.secondCommands) << ::testing::PrintToString(record);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, CliNewTry,
    ::testing::Values(
        // A STOR the server never took leaves its old copy: that goes whole.
        SendCase{"RefusedStorSendsWhole",
                 R"({"cmd":"STOR","reply":["450 Busy, try later"],"close":true})",
                 R"({"cmd":"STOR","reply":["150 Go"],"data":{"recv":true},"after":["226 Stored"]},
                    {"cmd":"SIZE","reply":["213 200000"]})",
                 {"AUTH TLS", "USER anonymous", "PASS visitante", "FEAT", "TYPE I", "SIZE f.bin", "PASV",
                  "STOR f.bin", "SIZE f.bin", "QUIT"}},
        // A STOR taken and cut: what it left is this run's own, and is continued.
        SendCase{"AcceptedStorIsContinued",
                 R"({"cmd":"STOR","reply":["150 Go"],"data":{"recv_limit":65536},
                     "after":["426 Connection closed"],"close":true})",
                 R"({"cmd":"REST","reply":["350 Restarting"]},
                    {"cmd":"STOR","reply":["150 Go"],"data":{"recv":true},"after":["226 Stored"]},
                    {"cmd":"SIZE","reply":["213 200000"]})",
                 {"AUTH TLS", "USER anonymous", "PASS visitante", "FEAT", "TYPE I", "SIZE f.bin", "PASV",
                  "REST 65536", "STOR f.bin", "SIZE f.bin", "QUIT"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliNewTryTls, ALaterLoginThatMeetsNoTlsEndsBeforeItsLogin) {
    testsupport::TempDir work;
    testsupport::MakeSelfSignedCertificate(work.file("cert.pem"), work.file("key.pem"),
                                           "IP:127.0.0.1");
    work.write("f.bin", PeerPattern(1000));
    ScriptedPeer peer(R"({"deadline":20,"tls":{"cert":")" + work.file("cert.pem") +
                      R"(","key":")" + work.file("key.pem") + R"("},"steps":[
        {"send":["220 Ready"]},{"cmd":"AUTH","reply":["234 Go ahead"],"starttls":true},
        {"cmd":"USER","reply":["331 Password"]},{"cmd":"PBSZ","reply":["530 Log in first"]},
        {"cmd":"PROT","reply":["530 Log in first"]},{"cmd":"PASS","reply":["230 In"]},
        {"cmd":"PBSZ","reply":["200 PBSZ=0"]},{"cmd":"PROT","reply":["200 Private"]},
        {"cmd":"FEAT","reply":["211-Features:"," SIZE","211 End"]},
        {"cmd":"TYPE","reply":["200 Binary"]},{"cmd":"SIZE","reply":["550 No file"]},)" +
                      Pasv + R"(,{"cmd":"STOR","reply":["421 Going down"],"close":true}],
        "also":[{"send":["220 Ready"]},{"cmd":"AUTH","reply":["500 AUTH not understood"]}]})");
    // Trusted as the system's store, so that TLS stays optional (`auto`) as the options say.
    const CliResult r = RunCli({.args = {"--passive", "--no-netrc", "--retries", "1", "-p",
                                         std::to_string(peer.port()), "-u", "somebody", "send",
                                         "127.0.0.1", "f.bin"},
                                .cwd = work.path(),
                                .env = {{"SSL_CERT_FILE", work.file("cert.pem")},
                                        {"SPEDORA_FTP_PASSWORD", "secret"}}},
                               std::chrono::seconds(40));
    EXPECT_NE(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("TLS required, but the server refused AUTH TLS"), std::string::npos)
        << r.err;
    const std::vector<std::string> record = peer.record();
    EXPECT_EQ(Tagged(record, "ALSO_CMD "), std::vector<std::string>{"AUTH TLS"})
        << ::testing::PrintToString(record);
}

} // namespace

namespace {

// --resume whose REST the server refuses leaves the user's file as it was, under its name.
TEST(CliResume, ARefusedRestLeavesTheUsersFileUnderItsName) {
    testsupport::TempDir work;
    work.write("f.bin", "the user's own 1000 bytes");
    ScriptedPeer peer(std::string(R"({"deadline":20,"steps":[{"send":["220 Ready"]},)") + Login +
                      R"(,{"cmd":"SIZE","reply":["213 5000"]},
        {"cmd":"SIZE","reply":["213 5000"]},)" +
                      Pasv + R"(,{"cmd":"REST","reply":["502 REST not implemented"]}]})");
    const CliResult r =
        RunCli({.args = {"--passive", "--no-netrc", "--retries", "0", "--resume", "-p",
                         std::to_string(peer.port()), "receive", "127.0.0.1", "f.bin"},
                .cwd = work.path()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(work.read("f.bin"), "the user's own 1000 bytes");
    EXPECT_FALSE(work.exists("f.bin.part"));
    const std::vector<std::string> record = peer.record();
    EXPECT_NE(std::find(record.begin(), record.end(), "CMD REST 25"), record.end())
        << ::testing::PrintToString(record);
}

} // namespace

namespace {

// A tree send cut inside a file it began continues that file, as a single send does.
TEST(CliNewTryTree, AFileBegunInATreeIsContinued) {
    testsupport::TempDir work;
    std::filesystem::create_directories(work.file("tree"));
    work.write("tree/f.bin", PeerPattern(Size));
    ScriptedPeer peer(std::string(R"({"deadline":20,"steps":[{"send":["220 Ready"]},)") + Login +
                      "," + Pasv + R"(,
        {"cmd":"LIST","reply":["150 Here"],"data":{"send_lines":[]},"after":["226 Done"]},
        {"cmd":"MKD","reply":["550 Exists"]},{"cmd":"MKD","reply":["257 Made"]},)" +
                      Pasv + R"(,{"cmd":"STOR","reply":["150 Go"],"data":{"recv_limit":65536},
        "after":["426 Connection closed"],"close":true}],
        "also":[{"send":["220 Ready"]},)" +
                      Login + R"(,{"cmd":"SIZE","reply":["213 65536"]},)" + Pasv + R"(,
        {"cmd":"REST","reply":["350 Restarting"]},
        {"cmd":"STOR","reply":["150 Go"],"data":{"recv":true},"after":["226 Stored"]},
        {"cmd":"SIZE","reply":["213 200000"]}]})");
    const CliResult r = RunCli(
        {.args = {"--passive", "--no-netrc", "--retries", "1", "send", "-r", "tree",
                  "ftp://127.0.0.1:" + std::to_string(peer.port()) + "/pub/"},
         .cwd = work.path()},
        std::chrono::seconds(40));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> record = peer.record();
    EXPECT_EQ(Tagged(record, "ALSO_CMD "),
              std::vector<std::string>({"AUTH TLS", "USER anonymous", "PASS visitante", "FEAT",
                                        "TYPE I", "SIZE pub/tree/f.bin", "PASV", "REST 65536",
                                        "STOR pub/tree/f.bin", "SIZE pub/tree/f.bin", "QUIT"}))
        << ::testing::PrintToString(record);
}

} // namespace
