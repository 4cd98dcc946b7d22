// spedora-cli list against real servers: one tab-separated entry a line, names escaped so that
// scripts can split them, --raw for the server's own lines, and the exit statuses.
#include "CliRunner.h"
#include "FtpServer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace clitest {
namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

// std::getline drops the newline and keeps everything else, so a stray CR stays visible to the
// checks. Text ending in a newline yields no empty last element, and empty text yields an empty
// vector; a blank line in the middle counts as a line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CliList : public ::testing::TestWithParam<FtpServerKind> {
protected:
    // Builds the same folder anew for each test and each server kind. The files lie under tree in
    // the server's directory, while the tests ask for it as pub/tree.
    CliList() : server(GetParam()) {
        const std::string tree = server.dir() + "/tree";
        std::filesystem::create_directories(tree + "/sub");
        // Set explicitly because the mode of a newly created directory depends on the umask of
        // whoever runs the test.
        std::filesystem::permissions(tree, std::filesystem::perms(0755));
        std::filesystem::permissions(tree + "/sub", std::filesystem::perms(0755));
        server.putFile("tree/a b.txt", "abc");
        // The hex escape ends at the bracket, so the name holds a real tab and ESC [2J, which
        // clears the screen of a terminal that receives it unescaped.
        server.putFile("tree/tab\tand\x1b[2Jesc", "12345");
        // Read one way: a backslash is escaped too, and a CR at a name's end is shown.
        server.putFile("tree/back\\e", "1");
        server.putFile("tree/cr\r", "22");
    }

    CliResult List(std::vector<std::string> words) {
        std::vector<std::string> args = {"-p", std::to_string(server.port()), "--no-netrc"};
        args.insert(args.end(), words.begin(), words.end());
        return RunCli({.args = args});
    }

    FtpServer server;
};

TEST_P(CliList, PrintsOneEntryALineWithNamesEscaped) {
    CliResult r = List({"list", "127.0.0.1", "pub/tree"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    // The order of a listing is the server's own, so both sides are compared in byte order. The
    // sizes 1, 2, 3 and 5 all differ and decide it among the files, and "file" sorts before
    // "folder".
    std::sort(lines.begin(), lines.end());
    // Must stay an ASSERT: the loop below indexes the five expected rows by line number, and a
    // sixth line would read past the array.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    const std::pair<const char*, const char*> expected[] = {
        {"file\t1\t", "back\\\\e"},
        {"file\t2\t", "cr\\r"},
        {"file\t3\t", "a b.txt"},
        // No tab or escape character inside a field: the name's are shown escaped.
        {"file\t5\t", "tab\\tand\\e[2Jesc"},
        {"folder\t", "sub"},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected[i].first, 0), 0u) << lines[i];
        // The name is the last field, so it starts behind the last tab. The file back\e must
        // arrive with two backslashes, written as four in the literal above.
        EXPECT_EQ(lines[i].substr(lines[i].rfind('\t') + 1), expected[i].second);
    }
    // Four fields make three tabs; a name's tab printed as it is would make a fourth.
    for (const std::string& line : lines)
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
}

TEST_P(CliList, RawPrintsTheServersLinesAndAUrlNamesTheFolder) {
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/pub/tree/";
    CliResult r = RunCli({.args = {"--no-netrc", "--raw", "list", url}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("a b.txt"), std::string::npos) << r.out;
    // Raw output still may not pass the name's control characters on to the terminal.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\tand"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Servers, CliList,
                         ::testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib),
                         [](const auto& info) {
                             return std::string(testsupport::FtpServerKindName(info.param));
                         });

TEST(CliListFailure, ARefusedListingExitsOneAndAFailedLoginThree) {
    FtpServer server(FtpServerKind::Pyftpdlib);
    const std::vector<std::string> base = {"-p", std::to_string(server.port()), "--no-netrc"};
    std::vector<std::string> args = base;
    args.insert(args.end(), {"list", "127.0.0.1", "pub/missing"});
    CliResult missing = RunCli({.args = args});
    EXPECT_EQ(missing.exitCode, 1) << missing.err;
    EXPECT_NE(missing.err.find("No such directory"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");

    // Here the login itself fails, which scripts can tell from a missing folder by the exit status
    // alone.
    FtpServer refusing(FtpServerKind::Vsftpd, {.refuseLogin = true});
    CliResult refused = RunCli(
        {.args = {"-p", std::to_string(refusing.port()), "--no-netrc", "list", "127.0.0.1"}});
    EXPECT_EQ(refused.exitCode, 3) << refused.err;
}

} // namespace
} // namespace clitest
