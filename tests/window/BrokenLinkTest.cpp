// A receive whose connections are all cut mid-way: the window says when it tries again, the
// gauge keeps its place through the pause and goes on from there, and the file arrives whole.
#include "UnpackedServers.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QMessageBox>

#include <filesystem>
#include <limits>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

TEST_F(WindowTest, ACutLinkIsContinuedWithTheGaugeInItsPlace) {
    SKIP_WITHOUT_PROFTPD();
    FtpServer server(FtpServerKind::Proftpd, {.maxRate = 256 * 1024});
    const std::string bytes = testsupport::RandomBytes(768 * 1024 + 9, 31);
    server.putFile("cut.bin", bytes);
    Connect(server);
    form->NMFTP1->Passive = true; // every connection to the server's own ports, which are cut

    std::int64_t atCut = -1;
    std::int64_t lowestAfterCut = std::numeric_limits<std::int64_t>::max();
    QString line;
    int percentAtBox = -1;
    OnTick = [&] {
        const std::int64_t progress = form->Gauge1->Progress();
        if (atCut < 0 && form->Gauge1->MaxValue() > 1000 && progress > 64 * 1024 &&
            server.cutConnections() > 0)
            atCut = progress;
        if (percentAtBox < 0 && qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            percentAtBox = form->Gauge1->PercentDone();
        if (atCut >= 0 && percentAtBox < 0) // until the box: then the window resets
            lowestAfterCut = std::min(lowestAfterCut, progress);
        if (form->RetryLine->isVisible())
            line = form->RetryLine->text();
    };
    Receive(QString::fromStdString(server.remote("cut.bin")));
    OnTick = nullptr;

    ASSERT_GT(atCut, 0) << "the kernel cut nothing (ss -K)";
    EXPECT_EQ(Messages, std::vector<QString>{QStringLiteral("Trasferimento avvenuto!")});
    EXPECT_TRUE(cwd.read("cut.bin") == bytes);
    EXPECT_TRUE(line.startsWith(QStringLiteral("Connessione persa, riprovo alle ")))
        << line.toStdString();
    EXPECT_GE(lowestAfterCut, atCut); // never back to zero, never counted twice
    EXPECT_EQ(percentAtBox, 100);
    EXPECT_TRUE(form->RetryLine->isHidden());
    ExpectIdleAfterReset();
}

TEST_F(WindowTest, AnnullaEndsThePauseBeforeANewTry) {
    SKIP_WITHOUT_PROFTPD();
    FtpServer server(FtpServerKind::Proftpd, {.maxRate = 256 * 1024});
    server.putFile("cut.bin", testsupport::RandomBytes(768 * 1024, 32));
    Connect(server);
    form->NMFTP1->Passive = true;
    bool cut = false;
    bool clicked = false;
    OnTick = [&] {
        if (!cut && form->Gauge1->Progress() > 64 * 1024 && form->Gauge1->MaxValue() > 1000)
            cut = server.cutConnections() > 0;
        if (!clicked && form->RetryLine->isVisible() && form->AbortButton->isVisible()) {
            clicked = true;
            Click(form->AbortButton);
        }
    };
    Receive(QString::fromStdString(server.remote("cut.bin")));
    OnTick = nullptr;
    ASSERT_TRUE(clicked) << "no pause came";
    EXPECT_EQ(Messages, std::vector<QString>{QStringLiteral("Errore! Trasferimento interrotto!")});
    ASSERT_EQ(Reasons.size(), 1u);
    EXPECT_EQ(Reasons[0], QStringLiteral("trasferimento annullato"));
    EXPECT_GT(std::filesystem::file_size("cut.bin.part"), 0u); // what arrived stays
    ExpectIdleAfterReset();
}

} // namespace
