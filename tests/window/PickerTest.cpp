// "&Sfoglia…" in the box of "&Ricevi": the remote picker lists the server's folders, enters one
// on a double-click, picks a file with "&Apri", and the box then holds the file's remote path.
#include "RemotePicker.h"
#include "WindowFixture.h"

#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

const QString Done = QStringLiteral("Trasferimento avvenuto!");

class PickerTest : public WindowTest {
protected:
    // Clicks once the robot's tick has returned: a click that opens a dialog runs its loop,
    // and the robot's timer does not fire again while its own tick is still running.
    static void ClickSoon(QPushButton* button) {
        QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    }

    // The picker's row named `name` once its listing is in, else null.
    static QTreeWidgetItem* Row(QWidget* picker, const QString& name) {
        if (!picker->findChild<QPushButton*>(QStringLiteral("Apri"))->isEnabled())
            return nullptr; // still listing
        auto* tree = picker->findChild<QTreeWidget*>(QStringLiteral("RemoteEntries"));
        const QList<QTreeWidgetItem*> rows = tree->findItems(name, Qt::MatchExactly);
        return rows.isEmpty() ? nullptr : rows.front();
    }
};

TEST_F(PickerTest, EntersAFolderAndPutsThePickedFilesPathInTheBox) {
    FtpServer server(FtpServerKind::Vsftpd);
    std::filesystem::create_directories(server.dir() + "/tree");
    std::filesystem::permissions(server.dir() + "/tree", std::filesystem::perms(0755));
    server.putFile("tree/a b.txt", "picked");
    server.putFile("tree/other.txt", "not this one");
    server.putFile("top.txt", "top");
    form->NMFTP1->Port = server.port();
    TypeHost(QStringLiteral("ftp://127.0.0.1:%1/pub/").arg(server.port()));

    enum { Box, Browsing, InFolder, Picked, Answered } step = Box;
    QStringList folderRows;
    QString boxText;
    QString startRow; // the current row once the folder is listed
    InputBoxLeftToTest = true;
    OnTick = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal->objectName() == QLatin1String("InputBox")) {
            if (step == Box) {
                step = Browsing;
                ClickSoon(modal->findChild<QPushButton*>(QStringLiteral("Sfoglia")));
            } else if (step == Picked) {
                step = Answered;
                boxText = modal->findChild<QLineEdit*>(QStringLiteral("InputEdit"))->text();
                Click(modal->findChild<QPushButton*>(QStringLiteral("OK")));
            }
            return;
        }
        if (modal->objectName() != QLatin1String("RemotePicker"))
            return;
        auto* tree = modal->findChild<QTreeWidget*>(QStringLiteral("RemoteEntries"));
        if (step == Browsing) {
            QTreeWidgetItem* folder = Row(modal, QStringLiteral("tree"));
            if (folder == nullptr)
                return;
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* row = tree->topLevelItem(i);
                folderRows << row->text(0);
                // Sizes and dates shown whole, never cut; their headings too.
                for (const int column : {1, 2}) {
                    for (const QString& text : {row->text(column), tree->headerItem()->text(column)})
                        EXPECT_GE(tree->columnWidth(column), tree->fontMetrics().horizontalAdvance(text))
                            << text.toStdString();
                }
            }
            // A folder looks like one.
            EXPECT_FALSE(folder->icon(0).isNull());
            step = InFolder;
            tree->scrollToItem(folder);
            const QPoint at = tree->visualItemRect(folder).center();
            QTimer::singleShot(0, tree, [tree, at] {
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
            });
        } else if (step == InFolder) {
            QTreeWidgetItem* file = Row(modal, QStringLiteral("a b.txt"));
            if (file == nullptr ||
                !modal->findChild<QPushButton*>(QStringLiteral("Apri"))->isEnabled())
                return; // the folder is still being listed
            startRow = tree->currentItem() ? tree->currentItem()->text(0) : QString();
            step = Picked;
            tree->setCurrentItem(file);
            ClickSoon(modal->findChild<QPushButton*>(QStringLiteral("Apri")));
        }
    };
    Click(form->BitBtn3);
    EXPECT_EQ(step, Answered);
    // "..", then folders before files.
    EXPECT_EQ(folderRows, QStringList({QStringLiteral(".."), QStringLiteral("tree"),
                                       QStringLiteral("top.txt")}));
    EXPECT_EQ(boxText, QStringLiteral("pub/tree/a b.txt"));
    // A listed folder starts on its first entry, never on "..": "&Apri" at once stays in it.
    EXPECT_EQ(startRow, QStringLiteral("a b.txt"));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    // The file lands here under its own name, never in a path the server chose.
    EXPECT_EQ(cwd.read("a b.txt"), "picked");
    ExpectIdleAfterReset();
}

TEST_F(PickerTest, AFailedListingIsSaidInTheDialogAndAnnullaChangesNothing) {
    FtpServer server(FtpServerKind::Pyftpdlib);
    form->NMFTP1->Port = server.port();
    TypeHost(QStringLiteral("127.0.0.1"));
    QString note;
    QString boxText;
    QString startRow; // the current row once the folder is listed
    InputBoxLeftToTest = true;
    bool browsed = false;
    OnTick = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == QLatin1String("InputBox")) {
            if (!browsed) {
                browsed = true;
                auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("InputEdit"));
                edit->setText(QStringLiteral("missing/file.zip"));
                ClickSoon(modal->findChild<QPushButton*>(QStringLiteral("Sfoglia")));
            } else {
                boxText = modal->findChild<QLineEdit*>(QStringLiteral("InputEdit"))->text();
                Click(modal->findChild<QPushButton*>(QStringLiteral("Cancel")));
            }
        } else if (modal && modal->objectName() == QLatin1String("RemotePicker") &&
                   modal->findChild<QPushButton*>(QStringLiteral("Apri"))->isEnabled()) {
            note = modal->findChild<QLabel*>(QStringLiteral("RemoteNote"))->text();
            Click(modal->findChild<QPushButton*>(QStringLiteral("Annulla")));
        }
    };
    Click(form->BitBtn3);
    EXPECT_TRUE(note.startsWith(QStringLiteral("Impossibile leggere la cartella: ")))
        << note.toStdString();
    EXPECT_EQ(boxText, QStringLiteral("missing/file.zip"));
    EXPECT_TRUE(Messages.empty());
    ExpectIdleAfterReset();
}

TEST_F(PickerTest, ClosingTheWindowWhileAFolderIsListedEndsEverything) {
    // A long folder through a slow server: the listing is still coming when the window closes.
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 4000});
    std::filesystem::create_directories(server.dir() + "/many");
    std::filesystem::permissions(server.dir() + "/many", std::filesystem::perms(0755));
    for (int i = 0; i < 500; ++i)
        server.putFile("many/entry-" + std::to_string(i), "");
    form->NMFTP1->Port = server.port();
    TypeHost(QStringLiteral("ftp://127.0.0.1:%1/pub/many/").arg(server.port()));
    int closedReported = 0;
    form->OnClosed = [&] { ++closedReported; };
    InputBoxLeftToTest = true;
    bool browsing = false;
    OnTick = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || form->Closed())
            return;
        if (modal->objectName() == QLatin1String("InputBox") && !browsing) {
            browsing = true;
            ClickSoon(modal->findChild<QPushButton*>(QStringLiteral("Sfoglia")));
        } else if (modal->objectName() == QLatin1String("RemotePicker") &&
                   modal->findChild<QTreeWidget*>(QStringLiteral("RemoteEntries"))
                           ->topLevelItemCount() > 1) {
            form->close(); // some entries are in, the rest still on their way
        }
    };
    Click(form->BitBtn3);
    EXPECT_TRUE(form->Closed());
    EXPECT_EQ(closedReported, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(Messages.empty());
    EXPECT_FALSE(WatchdogFired);
}

TEST(RemotePickerTest, ParentFolders) {
    EXPECT_EQ(ui::ParentFolder("pub/tree/"), "pub/");
    EXPECT_EQ(ui::ParentFolder("pub/"), "");
    EXPECT_EQ(ui::ParentFolder(""), "../");
    EXPECT_EQ(ui::ParentFolder("../"), "../../");
    EXPECT_EQ(ui::ParentFolder("/srv/"), "/");
    EXPECT_EQ(ui::ParentFolder("/"), "/");
}

} // namespace
