// Several files in one command: chosen together in the open-file dialog, a folder dropped onto
// the window, a folder picked with "&Scegli" in the remote picker. The box counts what moved;
// the tree arrives whole on the other side.
#include "WindowFixture.h"

#include "OpenDialog.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using testsupport::FtpServer;
using testsupport::FtpServerKind;

const QString Done = QStringLiteral("Trasferimento avvenuto!");

// Maps every path below root, written relative to it, to the file's bytes, or to "/" for a folder,
// so a missing empty folder shows up as a difference too. The map sorts its keys, so two trees
// compare equal whatever order the iterator visits them in.
std::map<std::string, std::string> TreeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        tree[fs::relative(entry.path(), root).string()] =
            entry.is_directory() ? "/" : testsupport::ReadWholeFile(entry.path().string());
    return tree;
}

// Builds two files of 3 + 70,000 = 70,003 bytes and an empty folder; the drop test's "2 file,
// 70.003 byte" rests on these sizes. The modes are set outright, so the umask has no say in them.
// The iterator does not visit root itself, which keeps the mode it was created with.
void MakeTree(const std::string& root) {
    fs::create_directories(root + "/empty folder");
    fs::create_directories(root + "/sub");
    testsupport::WriteWholeFile(root + "/a b.txt", "abc");
    testsupport::WriteWholeFile(root + "/sub/n.bin", testsupport::RandomBytes(70000, 3));
    for (const auto& entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
}

TEST_F(WindowTest, SeveralFilesChosenTogetherAreSent) {
    FtpServer server(FtpServerKind::Vsftpd);
    TypeHost(QStringLiteral("ftp://127.0.0.1:%1/pub/").arg(server.port()));
    form->NMFTP1->Port = server.port();
    QStringList files;
    // Each file holds its own name: 7 + 14 + 7 = 28 bytes, the total expected in FName below.
    // Changing a name changes that number.
    for (const char* name : {"uno.txt", "due parole.txt", "tre.dat"}) {
        testsupport::WriteWholeFile(cwd.file(name), name);
        files << QString::fromStdString(cwd.file(name));
    }
    // The hook is static and would outlive this test, so it is cleared right after the one click
    // that needs it.
    TOpenDialog::TestChoices = [files] { return std::optional<QStringList>(files); };
    Click(form->Button1);
    TOpenDialog::TestChoices = nullptr;
    EXPECT_EQ(form->FName->text(), QStringLiteral("3 file, 28 byte"));

    Click(form->BitBtn1);
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    ASSERT_EQ(Reasons.size(), 1u);
    // What moved and where it went.
    EXPECT_TRUE(Reasons[0].startsWith(
        QStringLiteral("3 file inviati sul server 127.0.0.1:%1, la cartella pub/\n")
            .arg(server.port())))
        << Reasons[0].toStdString();
    EXPECT_TRUE(Reasons[0].contains(QStringLiteral("due parole.txt"))) << Reasons[0].toStdString();
    EXPECT_EQ(server.readFile("due parole.txt"), "due parole.txt");
    EXPECT_EQ(server.readFile("tre.dat"), "tre.dat");
    ExpectIdleAfterReset();
}

TEST_F(WindowTest, AFolderDroppedIsSentAsATree) {
    FtpServer server(FtpServerKind::Pyftpdlib);
    TypeHost(QStringLiteral("ftp://127.0.0.1:%1/pub/").arg(server.port()));
    form->NMFTP1->Port = server.port();
    MakeTree(cwd.file("cartella"));
    // A failed receive leaves its connection open: the send's first step closes it, and that
    // close resets the window inside the command.
    Receive(QStringLiteral("pub/missing.bin"));
    // Without an open connection here the send would have nothing to close, and the reset inside
    // the command would go untested.
    ASSERT_TRUE(form->NMFTP1->Connected);
    // The failed receive left its own box and reason behind; the check after the send expects a
    // single Done.
    Messages.clear();
    Reasons.clear();
    InputAnswer.reset();

    // Both events keep only a pointer to the data, so it has to outlive the two sendEvent calls.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(cwd.file("cartella")))});
    // The events go straight to the form, with no platform drag behind them, so entering and
    // dropping are each sent by hand, in the order a real drag has.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &drop);
    EXPECT_EQ(form->FName->text(), QStringLiteral("2 file, 70.003 byte"));
    ASSERT_TRUE(form->BitBtn1->isEnabled());

    // Gathers each different text the line shows while visible. A tick may miss some files, so the
    // loop below checks how the lines begin, not how many there were.
    QStringList fileLines;
    OnTick = [&] {
        if (form->FileLine->isVisible() && !fileLines.contains(form->FileLine->text()))
            fileLines << form->FileLine->text();
    };
    Click(form->BitBtn1);
    OnTick = nullptr;
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(TreeOf(server.dir() + "/cartella"), TreeOf(cwd.file("cartella")));
    for (const QString& line : fileLines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("File "))) << line.toStdString();
    EXPECT_TRUE(form->FileLine->isHidden());
    ExpectIdleAfterReset();
}

TEST_F(WindowTest, AFolderPickedInTheRemotePickerIsReceived) {
    FtpServer server(FtpServerKind::Vsftpd);
    MakeTree(server.dir() + "/albero");
    TypeHost(QStringLiteral("ftp://127.0.0.1:%1/pub/").arg(server.port()));
    form->NMFTP1->Port = server.port();

    // Each step is advanced before its click is made or queued, so a later tick that finds the
    // same dialog still open does not click again.
    enum { Box, Browsing, Picked, Answered } step = Box;
    QString boxText;
    InputBoxLeftToTest = true;
    OnTick = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal->objectName() == QLatin1String("InputBox")) {
            if (step == Box) {
                step = Browsing;
                QPushButton* browse = modal->findChild<QPushButton*>(QStringLiteral("Sfoglia"));
                // The click opens the picker, which runs its own event loop. Queued, it starts
                // after this tick has returned, and the robot can go on ticking inside the picker.
                QTimer::singleShot(0, browse,
                                   [browse] { QTest::mouseClick(browse, Qt::LeftButton); });
            } else if (step == Picked) {
                step = Answered;
                // Read before OK is clicked, while the box still holds its text.
                boxText = modal->findChild<QLineEdit*>(QStringLiteral("InputEdit"))->text();
                Click(modal->findChild<QPushButton*>(QStringLiteral("OK")));
            }
            return;
        }
        if (modal->objectName() != QLatin1String("RemotePicker") || step != Browsing)
            return;
        QPushButton* take = modal->findChild<QPushButton*>(QStringLiteral("Scegli"));
        auto* tree = modal->findChild<QTreeWidget*>(QStringLiteral("RemoteEntries"));
        const QList<QTreeWidgetItem*> rows =
            tree->findItems(QStringLiteral("albero"), Qt::MatchExactly);
        if (!take->isEnabled() || rows.isEmpty())
            return; // still listing
        step = Picked;
        // Leaves "albero" as the only selected row. It is selected and not double-clicked, since a
        // double-click would enter the folder instead of choosing it.
        tree->clearSelection();
        rows.front()->setSelected(true);
        QTimer::singleShot(0, take, [take] { QTest::mouseClick(take, Qt::LeftButton); });
    };
    Click(form->BitBtn3);
    EXPECT_EQ(step, Answered);
    // The slash at the end marks a folder; a picked file's path has none.
    EXPECT_EQ(boxText, QStringLiteral("pub/albero/"));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(TreeOf(cwd.file("albero")), TreeOf(server.dir() + "/albero"));
    ExpectIdleAfterReset();
}

} // namespace
