// One command at a time: a retry after a failed receive keeps the window locked for the whole
// new command, even through the reset that the command's own disconnect fires, and clicks that
// reach the command handlers anyway start nothing.
#include "WindowFixture.h"

#include "OpenDialog.h"

#include <QTest>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

const QString Done = QStringLiteral("Trasferimento avvenuto!");
const QString Failed = QStringLiteral("Errore! Trasferimento interrotto!");

TEST_F(WindowTest, ARetryAfterAFailureRunsAloneAndWhole) {
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 1 << 20});
    form->NMFTP1->Port = server.port();
    TypeHost(QStringLiteral("127.0.0.1"));
    const std::string bytes = testsupport::RandomBytes(3 << 20, 7);
    server.putFile("big.bin", bytes);
    const std::string sendFile = cwd.file("other.bin");
    testsupport::WriteWholeFile(sendFile, "other");

    // The failure leaves the connection open: the retry's first step closes it, and that
    // close resets the window in the middle of the retry.
    Receive(QString::fromStdString(server.remote("missing.bin")));
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages, std::vector<QString>(Messages.size(), Failed));
    ASSERT_TRUE(form->NMFTP1->Connected);
    Messages.clear();
    InputProposals.clear();

    int ticksInCommand = 0;
    int ticksUnlocked = 0;
    bool triedDuringTransfer = false;
    OnTick = [&] {
        if (!form->CommandRunning() || QApplication::activeModalWidget())
            return;
        ++ticksInCommand;
        if (form->BitBtn1->isEnabled() || form->BitBtn3->isEnabled() ||
            form->Button1->isEnabled() || form->HostTxt->isEnabled())
            ++ticksUnlocked;
        if (!triedDuringTransfer && form->Gauge1->Progress() > 0) {
            triedDuringTransfer = true;
            // Every way a person (or a stray queued event) could start another command.
            Click(form->BitBtn3);
            Click(form->BitBtn1);
            QTest::keyClick(form, Qt::Key_Return);
            form->BitBtn3Click(form);
            form->BitBtn1Click(form);
            TOpenDialog::TestChoice = [sendFile] {
                return std::optional<QString>(QString::fromStdString(sendFile));
            };
            form->Button1Click(form);
        }
    };
    Receive(QString::fromStdString(server.remote("big.bin")));

    EXPECT_TRUE(triedDuringTransfer);
    EXPECT_GT(ticksInCommand, 0);
    EXPECT_EQ(ticksUnlocked, 0);
    EXPECT_EQ(InputProposals.size(), 1u) << "a second receive asked for a name";
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(cwd.read("big.bin"), bytes);
    EXPECT_TRUE(form->OpenDialog1->FileName.isEmpty()) << "a file was chosen during the command";
    EXPECT_FALSE(form->CommandRunning());
    ExpectIdleAfterReset();
}

TEST_F(WindowTest, AbortAndEscActDuringTheCommand) {
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 1 << 20});
    form->NMFTP1->Port = server.port();
    TypeHost(QStringLiteral("127.0.0.1"));
    server.putFile("big.bin", testsupport::RandomBytes(3 << 20, 8));

    OnTick = [&] {
        if (form->AbortButton->isVisible() && form->Gauge1->Progress() > 0)
            Click(form->AbortButton);
    };
    Receive(QString::fromStdString(server.remote("big.bin")));
    EXPECT_EQ(Messages, std::vector<QString>{Failed});
    ExpectIdleAfterReset();

    // The next command starts from the failed one's open connection; Esc closes the window
    // in the middle of it.
    Messages.clear();
    OnTick = [&] {
        if (form->CommandRunning() && form->Gauge1->Progress() > 0 && !form->Closed())
            QTest::keyClick(form, Qt::Key_Escape);
    };
    Receive(QString::fromStdString(server.remote("big.bin")));
    EXPECT_TRUE(form->Closed());
    EXPECT_TRUE(Messages.empty()) << Messages.front().toStdString();
}

} // namespace
