// Several files and whole trees with spedora-cli against the four servers: a tree each way
// (blanks, UTF-8, an empty file, an empty and a nested folder), a second run that moves
// nothing, several files and a pattern, a failing file among good ones, and a tree receive
// broken off by Ctrl+C that the next run completes with REST.
#include "CliRunner.h"
#include "FtpServer.h"
#include "ScriptedPeer.h"
#include "UnpackedServers.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::FtpServerKindName;
using testsupport::RandomBytes;

// Every file (path → bytes) and folder (path → "/") below `root`.
std::map<std::string, std::string> TreeOf(const std::string& root) {
    // The map sorts by path, so two trees compare equal whatever order the directory iterator
    // gives. The tree of MakeTree has seven entries: four files and the folders `empty folder`,
    // `sub` and `sub/deeper`.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(entry.path(), root).string();
        // An empty file gives "" and a folder "/", so a folder that arrives as an empty file, or
        // the reverse, makes the maps differ.
        tree[path] = entry.is_directory() ? "/" : testsupport::ReadWholeFile(entry.path().string());
    }
    return tree;
}

void MakeTree(const std::string& root) {
    fs::create_directories(root + "/empty folder");
    fs::create_directories(root + "/sub/deeper");
    testsupport::WriteWholeFile(root + "/a b.txt", "abc");
    // The bytes c3 a8 are è in UTF-8; the hex escape ends at the dot, which is no hex digit.
    testsupport::WriteWholeFile(root + "/caff\xc3\xa8.txt", "12345");
    testsupport::WriteWholeFile(root + "/empty.txt", "");
    // 102403 bytes, no multiple of 1024, so a last block that is cut or padded changes the
    // content.
    testsupport::WriteWholeFile(root + "/sub/deeper/n.bin", RandomBytes(100 * 1024 + 3, 5));
    // The modes are set explicitly because those of newly made files and folders depend on the
    // umask.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
}

class CliTree : public ::testing::TestWithParam<FtpServerKind> {
protected:
    // The check stands before the server is made, so a kind that is not unpacked is skipped
    // instead of failing at its start.
    void SetUp() override {
        SKIP_WITHOUT_UNPACKED_SERVER(GetParam());
        server = std::make_unique<FtpServer>(GetParam());
    }

    std::string Url(const std::string& path) const {
        const bool named = server->user() != "anonymous";
        return "ftp://" + (named ? server->user() + "@" : std::string()) +
               "127.0.0.1:" + std::to_string(server->port()) + "/" + path;
    }
    // The remote folder "pub" as the URL names it: pure-ftpd's login is its root.
    CliResult Run(std::vector<std::string> words) {
        // The common options come first, so `words` may start with options of its own, such as -v,
        // ahead of the command.
        std::vector<std::string> args = {"--passive", "-t", "5000"};
        args.insert(args.end(), words.begin(), words.end());
        // Relative names such as `tree` and `back` are meant within the work folder, which is why
        // the tests look for results there. The password goes through the environment because the
        // command line takes none.
        return RunCli({.args = args,
                       .cwd = work.path(),
                       .env = {{"SPEDORA_FTP_PASSWORD", server->password()}}},
                      std::chrono::seconds(60));
    }

    // gtest builds a new fixture object for each test, so no test sees the files or the server of
    // another.
    std::unique_ptr<FtpServer> server;
    testsupport::TempDir work;
};

// The four runs build on each other: the second needs the first's remote copy, the third fetches
// that copy, and the fourth needs what the third left in `back`. An ASSERT on each exit code stops
// the test where a later step would have nothing to work on.
TEST_P(CliTree, ATreeGoesEachWayAndASecondRunMovesNothing) {
    MakeTree(work.file("tree"));
    const auto tree = TreeOf(work.file("tree"));

    CliResult sent = Run({"send", "-r", "tree", Url("pub/")});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    // Only files count here: the four of MakeTree, not its three folders.
    EXPECT_NE(sent.err.find("4 moved, 0 skipped, 0 failed"), std::string::npos) << sent.err;
    EXPECT_EQ(TreeOf(server->dir() + "/tree"), tree);

    CliResult again = Run({"-v", "send", "-r", "tree", Url("pub/")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // With -v the FTP commands appear in stderr, so a missing STOR shows that no upload was even
    // tried. Without -v this check would pass whatever happened.
    EXPECT_EQ(again.err.find("STOR "), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("0 moved, 4 skipped, 0 failed"), std::string::npos) << again.err;

    // The folder's own name is kept although the URL ends in a slash: the files land in back/tree,
    // not directly in back.
    CliResult received = Run({"receive", "-r", Url("pub/tree/"), "back"});
    ASSERT_EQ(received.exitCode, 0) << received.err;
    EXPECT_EQ(TreeOf(work.file("back/tree")), tree);

    CliResult nothing = Run({"-v", "receive", "-r", Url("pub/tree/"), "back"});
    ASSERT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_EQ(nothing.err.find("RETR "), std::string::npos) << nothing.err;
    EXPECT_NE(nothing.err.find("0 moved, 4 skipped, 0 failed"), std::string::npos) << nothing.err;
}

// Names with a blank, a pattern, a name that looks like a pattern, and a pattern without a match.
TEST_P(CliTree, SeveralFilesAndAPattern) {
    work.write("one.txt", "1");
    work.write("two words.txt", "22");
    work.write("three.dat", "333");
    CliResult sent = Run({"send", "one.txt", "two words.txt", "three.dat", Url("pub/")});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_EQ(server->readFile("two words.txt"), "22");
    EXPECT_EQ(server->readFile("three.dat"), "333");

    CliResult received = Run({"receive", Url("pub/*.txt"), "in"});
    ASSERT_EQ(received.exitCode, 0) << received.err;
    // Comparing the whole folder also proves that three.dat stayed away and that no partial file
    // was left behind.
    EXPECT_EQ(TreeOf(work.file("in")),
              (std::map<std::string, std::string>{{"one.txt", "1"}, {"two words.txt", "22"}}));

    // Read as a pattern, odd[1].txt would match odd1.txt but not itself. Sent as a local name, or
    // received with its brackets written %5B and %5D, it has to mean the one file of that name.
    work.write("odd[1].txt", "literal");
    ASSERT_EQ(Run({"send", "odd[1].txt", Url("pub/")}).exitCode, 0);
    CliResult literal = Run({"receive", Url("pub/odd%5B1%5D.txt"), "odd"});
    ASSERT_EQ(literal.exitCode, 0) << literal.err;
    EXPECT_EQ(testsupport::ReadWholeFile(work.file("odd/odd[1].txt")), "literal");

    // A pattern that matches nothing is a failure with exit code 1, not a success that moved no
    // files.
    CliResult none = Run({"receive", Url("pub/*.none"), "in"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("No file matches 'pub/*.none'"), std::string::npos) << none.err;
}

TEST_P(CliTree, ParallelLoginsShareATreeEachWay) {
    MakeTree(work.file("tree"));
    const auto tree = TreeOf(work.file("tree"));

    // How many logins get a file depends on their speed; what arrives does not.
    CliResult sent = Run({"--parallel", "3", "send", "-r", "tree", Url("pub/")});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_NE(sent.err.find("4 moved, 0 skipped, 0 failed"), std::string::npos) << sent.err;
    // A login that is left out gives a warning, yet the job still succeeds, so the exit code alone
    // would not show that a server had turned one away.
    EXPECT_EQ(sent.err.find("warning"), std::string::npos) << sent.err;
    EXPECT_EQ(TreeOf(server->dir() + "/tree"), tree);

    CliResult received = Run({"--parallel", "3", "receive", "-r", Url("pub/tree/"), "back"});
    ASSERT_EQ(received.exitCode, 0) << received.err;
    EXPECT_EQ(TreeOf(work.file("back/tree")), tree);

    CliResult nothing = Run({"-v", "--parallel", "3", "receive", "-r", Url("pub/tree/"), "back"});
    ASSERT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_EQ(nothing.err.find("RETR "), std::string::npos) << nothing.err;
    EXPECT_NE(nothing.err.find("0 moved, 4 skipped, 0 failed"), std::string::npos) << nothing.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, CliTree,
                         ::testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib,
                                           FtpServerKind::Proftpd, FtpServerKind::PureFtpd),
                         [](const auto& info) {
                             // gtest takes only letters, digits and underscores in a parameter's
                             // name, so a hyphen has to go: "pure-ftpd" becomes "pureftpd".
                             std::string name = FtpServerKindName(info.param);
                             std::erase(name, '-');
                             return name;
                         });

// A missing file gives -1 instead of an exception, so a caller can poll for a file that does not
// exist yet.
std::int64_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : std::int64_t(size);
}

// The counterpart of CliTree::Url for commands that name the host as a word of its own: the port
// goes into -p, and `words` must hold the command and the host.
std::vector<std::string> Reach(const FtpServer& server, std::vector<std::string> words) {
    std::vector<std::string> args = {"--passive", "-t", "5000", "-p",
                                     std::to_string(server.port())};
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

TEST(CliTreeFailure, AFailingFileDoesNotStopTheOthers) {
    FtpServer server(FtpServerKind::Vsftpd);
    fs::create_directories(server.dir() + "/tree");
    fs::permissions(server.dir() + "/tree", fs::perms(0755));
    server.putFile("tree/a.txt", "a");
    server.putFile("tree/b.txt", "b");
    server.putFile("tree/c.txt", "c");
    // b.txt lies between two good files by name, so in name order, forwards or backwards, one file
    // still has to come after the failure.
    fs::permissions(server.dir() + "/tree/b.txt", fs::perms(0600)); // vsftpd refuses its RETR
    testsupport::TempDir work;
    const CliResult r = RunCli(
        {.args = Reach(server, {"receive", "-r", "127.0.0.1", "pub/tree"}), .cwd = work.path()});
    // One failed file makes the exit code 1, even though the other two were moved.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("spedora-cli: pub/tree/b.txt: 550"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 moved, 0 skipped, 1 failed"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::ReadWholeFile(work.file("tree/c.txt")), "c");
    // The refused file must not leave an empty local file under its name.
    EXPECT_FALSE(fs::exists(work.file("tree/b.txt")));
}

// A server that takes one login from an address: the others are told and left out, and the
// first moves every file. The files go slowly, so the first login is still at work when the
// others knock (a login that comes after the job ended is not told).
TEST(CliTreeParallel, LoginsTheServerRefusesLeaveTheJobToTheOthers) {
    // Each file is as large as the rate allows in one second, so the four keep the first login
    // busy for about four seconds.
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 32 * 1024, .maxPerAddress = 1});
    testsupport::TempDir work;
    std::vector<std::string> words = {"--parallel", "3", "send"};
    std::map<std::string, std::string> files;
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        // The first letter goes in as the second argument, 97 for a.bin and 98 for b.bin, so the
        // contents differ and a mix-up between files would be noticed.
        files[name] = RandomBytes(32 * 1024, int(name[0]));
        work.write(name, files[name]);
        words.push_back(name);
    }
    // The URL has to come last: the words before it are the files to send.
    words.push_back("ftp://127.0.0.1:" + std::to_string(server.port()) + "/pub/");
    const CliResult r = RunCli({.args = words, .cwd = work.path()}, std::chrono::seconds(60));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: login 2 left out: 421"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("4 moved, 0 skipped, 0 failed"), std::string::npos) << r.err;
    // EXPECT_TRUE on the comparison keeps 32 KiB of binary data out of a failure message, which
    // EXPECT_EQ would print.
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(server.readFile(name) == bytes) << name;
}

// Where the first login went over TLS, a further login that meets no AUTH TLS (stripped on the
// way, or another server behind the name) is told and left out: it never logs in in the clear.
// The first login's first file waits until the further one has given up.
TEST(CliTreeParallel, AFurtherLoginWithoutTlsIsLeftOutBeforeItsLogin) {
    testsupport::TempDir work;
    // The client connects to an address, not a name, so the certificate must be issued for that
    // address.
    testsupport::MakeSelfSignedCertificate(work.file("cert.pem"), work.file("key.pem"),
                                           "IP:127.0.0.1");
    work.write("a.bin", PeerPattern(1000));
    work.write("b.bin", PeerPattern(1000));
    const std::string pasv =
        R"({"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]})";
    // Only the first STOR gets `await_also`. Without that wait the first login could store both
    // files before the further one had met its refusal.
    const auto stor = [](bool awaitOther) {
        return std::string(R"({"cmd":"STOR",)") + (awaitOther ? R"("await_also":true,)" : "") +
               R"("reply":["150 Go"],"data":{"recv":true,"tls":true},"after":["226 Stored"]})";
    };
    // The 1000 here must equal the length of a.bin and b.bin, since the client asks for the size
    // after each upload.
    const std::string size = R"({"cmd":"SIZE","reply":["213 1000"]})";
    // `steps` is the dialogue of the first login, `also` that of the further one. PBSZ and PROT
    // are refused before the login and accepted after it, so both occur twice in the expected
    // commands. The empty LIST means neither file is there to be skipped, and the 550 to MKD must
    // not end the job.
    ScriptedPeer peer(R"({"deadline":20,"tls":{"cert":")" + work.file("cert.pem") + R"(","key":")" +
                      work.file("key.pem") + R"("},"steps":[
        {"send":["220 Ready"]},{"cmd":"AUTH","reply":["234 Go ahead"],"starttls":true},
        {"cmd":"USER","reply":["331 Password"]},{"cmd":"PBSZ","reply":["530 Log in first"]},
        {"cmd":"PROT","reply":["530 Log in first"]},{"cmd":"PASS","reply":["230 In"]},
        {"cmd":"PBSZ","reply":["200 PBSZ=0"]},{"cmd":"PROT","reply":["200 Private"]},
        {"cmd":"FEAT","reply":["211-Features:"," SIZE","211 End"]},
        {"cmd":"TYPE","reply":["200 Binary"]},)" +
                      pasv + R"(,
        {"cmd":"LIST","reply":["150 Here"],"data":{"send_lines":[],"tls":true},"after":["226 Done"]},
        {"cmd":"MKD","reply":["550 Exists"]},)" +
                      pasv + "," + stor(true) + "," + size + "," + pasv + "," + stor(false) + "," +
                      size + R"(],
        "also":[{"send":["220 Ready"]},{"cmd":"AUTH","reply":["500 AUTH not understood"]}]})");
    const std::string url = "ftp://127.0.0.1:" + std::to_string(peer.port()) + "/pub/";
    // Trusted as the system's store, so that TLS stays optional (`auto`) as the options say.
    const CliResult r = RunCli(
        {.args = {"--passive", "--no-netrc", "--parallel", "2", "send", "a.bin", "b.bin", url},
         .cwd = work.path(),
         .env = {{"SSL_CERT_FILE", work.file("cert.pem")}}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("login 2 left out: TLS required, but the server refused AUTH TLS: 500"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("2 moved, 0 skipped, 0 failed"), std::string::npos) << r.err;
    const std::vector<std::string> record = peer.record();
    std::vector<std::string> first, further;
    for (const std::string& line : record) {
        // rfind with position 0 tests for a prefix, so "CMD " does not match a line that starts
        // with "ALSO_CMD ". The substr calls cut off the 4 and 9 characters of the prefixes: "CMD
        // TYPE I" becomes "TYPE I".
        if (line.rfind("CMD ", 0) == 0)
            first.push_back(line.substr(4));
        if (line.rfind("ALSO_CMD ", 0) == 0)
            further.push_back(line.substr(9));
    }
    // The folder is made once a job, and the second file's PASV goes with the first's SIZE.
    EXPECT_EQ(first, std::vector<std::string>({"AUTH TLS", "USER anonymous", "PBSZ 0", "PROT P",
                                               "PASS visitante", "PBSZ 0", "PROT P", "FEAT",
                                               "TYPE I", "PASV", "LIST pub/", "MKD pub/", "PASV",
                                               "STOR pub/a.bin", "SIZE pub/a.bin", "PASV",
                                               "STOR pub/b.bin", "SIZE pub/b.bin", "QUIT"}));
    // AUTH TLS and nothing after it: no USER or PASS went over the unencrypted connection.
    EXPECT_EQ(further, std::vector<std::string>{"AUTH TLS"}) << ::testing::PrintToString(record);
    // Proves that the first STOR really waited, so the result does not rest on lucky timing.
    EXPECT_NE(std::find(record.begin(), record.end(), "AWAITED_ALSO"), record.end())
        << ::testing::PrintToString(record);
    // The blank after 1000 ends the number, so an upload of 10000 bytes would not count.
    EXPECT_EQ(
        std::count_if(record.begin(), record.end(),
                      [](const std::string& line) { return line.rfind("UPLOAD 1000 ", 0) == 0; }),
        2)
        << ::testing::PrintToString(record);
}

// The parameter is the number of logins given to --parallel in the run that is broken off.
class CliTreeInterrupted : public ::testing::TestWithParam<int> {};

TEST_P(CliTreeInterrupted, ANextRunCompletesWhatCtrlCBrokeOff) {
    SKIP_WITHOUT_PROFTPD();
    FtpServer server(FtpServerKind::Proftpd, {.maxRate = 256 * 1024});
    fs::create_directories(server.dir() + "/tree");
    fs::permissions(server.dir() + "/tree", fs::perms(0755));
    // 786439 bytes, about three seconds at the server's rate, which leaves time to interrupt the
    // transfer midway.
    const std::string big = RandomBytes(768 * 1024 + 7, 9);
    server.putFile("tree/a small.txt", "small");
    server.putFile("tree/big.bin", big);
    testsupport::TempDir work;
    const std::vector<std::string> words = {"-v", "receive", "-r", "127.0.0.1", "pub/tree/"};
    // --parallel goes to the first run only; the second completes the work with the plain command,
    // whichever number of logins began it.
    std::vector<std::string> firstWords = {"--parallel", std::to_string(GetParam())};
    firstWords.insert(firstWords.end(), words.begin(), words.end());

    CliProcess first({.args = Reach(server, firstWords), .cwd = work.path()});
    // Over 64 KiB in the partial file means there is something to resume. SizeOf gives -1 until
    // the file appears, so the wait simply goes on. The counts checked below also need `a
    // small.txt` to be complete by now.
    ASSERT_TRUE(WaitUntil([&] { return SizeOf(work.file("tree/big.bin.part")) > 64 * 1024; }));
    first.signal(SIGINT);
    const CliResult broken = first.wait(std::chrono::seconds(30));
    // 130 is 128 plus 2, the number of SIGINT, as shells report it.
    ASSERT_EQ(broken.exitCode, 130) << broken.err;
    // The final name must stay free until the file is whole. This also shows that the interrupt
    // came before the end of the transfer.
    ASSERT_FALSE(fs::exists(work.file("tree/big.bin")));

    const CliResult second =
        RunCli({.args = Reach(server, words), .cwd = work.path()}, std::chrono::seconds(60));
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // REST gives the offset to go on from; without it the file would have been fetched again from
    // its start.
    EXPECT_NE(second.err.find("REST "), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("RETR pub/tree/a small.txt"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("1 moved, 1 skipped, 0 failed"), std::string::npos) << second.err;
    // A wrong offset would repeat or drop bytes in the middle, which a check of the size alone
    // could miss.
    EXPECT_TRUE(testsupport::ReadWholeFile(work.file("tree/big.bin")) == big);
}

// One login, and two at once (the interrupt reaches each login's thread).
INSTANTIATE_TEST_SUITE_P(Logins, CliTreeInterrupted, ::testing::Values(1, 2));

} // namespace
