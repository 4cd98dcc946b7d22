// A receive whose connections are all cut mid-way: the window says when it tries again, the
// gauge keeps its place through the pause and goes on from there, and the file arrives whole.
#include "UnpackedServers.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QMessageBox>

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

} // namespace
