// Planning a tree: a hostile server's listing never names a local path outside the folder
// received into (names with '/', CR, "..", absolute paths, an entry twice, a link, a folder
// that nests without end), and a local folder sent never follows a link out of itself.
#include "TreePlan.h"
#include "FtpTestFixture.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::string ListStep(const std::string& lines) {
    return R"({"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},
        {"cmd":"LIST","reply":["150 Here it comes"],"data":{"send_lines":[)" +
           lines + R"(]},"after":["226 Done"]})";
}

class TreePlanScriptTest : public FtpClientTest {
protected:
    std::vector<TTreeItem> Plan(ScriptedPeer& peer, int maxDepth = 64) {
        Target(peer.port());
        ftp->Passive = true;
        ftp->Connect();
        TTreePlanner planner(*ftp);
        planner.MaxDepth = maxDepth;
        planner.OnWarning = [this](const TFailure& w) { warnings.push_back(w); };
        std::vector<TTreeItem> plan = planner.PlanReceive("pub/tree/", local.path(), true);
        ftp->Disconnect();
        return plan;
    }
    int Warned(TFailureKind kind) const {
        return int(std::count_if(warnings.begin(), warnings.end(),
                                 [kind](const TFailure& w) { return w.Kind == kind; }));
    }

    testsupport::TempDir local;
    std::vector<TFailure> warnings;
};

TEST_F(TreePlanScriptTest, NamesThatLeaveTheFolderAreSkipped) {
    const std::string file = "-rw-r--r-- 1 u g 3 Jan 01  2024 ";
    ScriptedPeer peer(Scenario(LoginSteps + R"(,{"cmd":"FEAT","reply":["502 No"]},
        {"cmd":"TYPE","reply":["200 Binary"]},)" +
                               ListStep("\"" + file + "ok.txt\", \"" + file + "ok.txt\", \"" +
                                        file + "../evil.txt\", \"" + file + "/etc/evil\", \"" +
                                        file + "a/b\", \"" + file + "bad\\rname\", \"" + file +
                                        "..\", \"lrwxrwxrwx 1 u g 4 Jan 01  2024 up -> /etc\", "
                                        "\"what is this\", \"" +
                                        file + "x.bin\", \"" + file + "x.bin.part\"")));
    const std::vector<TTreeItem> plan = Plan(peer);
    // The local folder given, the tree's folder, the plain file and "x.bin.part"; "x.bin" is left
    // out, so that "x.bin.part" is never taken for its partial file.
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_EQ(plan[1].Local, local.path() + "/tree");
    EXPECT_EQ(plan[2].Local, local.path() + "/tree/ok.txt");
    EXPECT_EQ(plan[2].Remote, "pub/tree/ok.txt");
    EXPECT_EQ(plan[3].Remote, "pub/tree/x.bin.part");
    EXPECT_EQ(Warned(TFailureKind::PartialNameTaken), 1);
    EXPECT_EQ(Warned(TFailureKind::RemoteNameUnsafe), 4);
    EXPECT_EQ(Warned(TFailureKind::RemoteEntryTwice), 1);
    EXPECT_EQ(Warned(TFailureKind::RemoteLinkSkipped), 1);
    EXPECT_EQ(Warned(TFailureKind::RemoteEntryUnreadable), 1);
    for (const TTreeItem& item : plan)
        EXPECT_EQ(item.Local.find(".."), std::string::npos) << item.Local;
}

TEST_F(TreePlanScriptTest, AFolderThatNestsWithoutEndIsNotEnteredForever) {
    const std::string folder = "\"drwxr-xr-x 2 u g 4096 Jan 01  2024 again\"";
    ScriptedPeer peer(Scenario(LoginSteps + R"(,{"cmd":"FEAT","reply":["502 No"]},
        {"cmd":"TYPE","reply":["200 Binary"]},)" +
                               ListStep(folder) + "," + ListStep(folder)));
    const std::vector<TTreeItem> plan = Plan(peer, 2);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan.back().Remote, "pub/tree/again");
    ASSERT_EQ(Warned(TFailureKind::TreeTooDeep), 1);
    EXPECT_EQ(warnings[0].File, "pub/tree/again/again");
}

// Sending a folder: links to files inside it are those files; links out of it, and links to
// folders (which could loop), are skipped and told.
TEST(TreePlanLocal, LinksOutOfTheFolderAreNotFollowed) {
    testsupport::TempDir dir;
    testsupport::TempDir outside;
    const std::string root = dir.path() + "/tree";
    fs::create_directories(root + "/sub");
    dir.write("tree/sub/inner.txt", "x");
    outside.write("secret.txt", "s");
    fs::create_symlink(outside.file("secret.txt"), root + "/out-file");
    fs::create_symlink(outside.path(), root + "/out-folder");
    fs::create_symlink("sub", root + "/loop");
    fs::create_symlink("sub/inner.txt", root + "/in-file");

    // No server: the remote copies are read only after the local walk, which is what this
    // test looks at.
    TNMFTP client(nullptr);
    TTreePlanner planner(client);
    std::vector<TFailure> warnings;
    planner.OnWarning = [&](const TFailure& w) { warnings.push_back(w); };
    EXPECT_THROW(planner.PlanSend({root}, "pub/", true), Exception);
    std::vector<std::string> skipped;
    for (const TFailure& w : warnings) {
        EXPECT_EQ(w.Kind, TFailureKind::LocalLinkSkipped);
        skipped.push_back(fs::path(w.File).filename().string());
    }
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, std::vector<std::string>({"loop", "out-file", "out-folder"}));
}

} // namespace
