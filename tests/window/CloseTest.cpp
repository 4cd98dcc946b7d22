// Closing the window while a command waits: the waits end, the window closes once the command
// has unwound, no box is shown, and what a receive wrote so far stays.
#include "WindowFixture.h"

#include "Process.h"

#include <QTest>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

TEST_F(WindowTest, ClosingDuringAReceiveKeepsWhatArrived) {
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 1 << 20});
    form->NMFTP1->Port = server.port();
    TypeHost(QStringLiteral("127.0.0.1"));
    const std::string bytes = testsupport::RandomBytes(4 << 20, 6);
    server.putFile("big.bin", bytes);
    OnTick = [&] {
        if (form->Gauge1->Progress() > 0 && !form->Closed())
            form->close();
    };
    Receive(QString::fromStdString(server.remote("big.bin")));
    EXPECT_TRUE(form->Closed());
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(Messages.empty());
    const std::string kept = cwd.read("pub/big.bin");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), bytes.size());
    EXPECT_EQ(kept, bytes.substr(0, kept.size()));
}

TEST_F(WindowTest, ClosingWhileTheServerNeverAnswersTheLogin) {
    // A peer that accepts the connection and stays silent: the greeting is awaited without
    // any time limit.
    const int port = testsupport::FreeLoopbackPort();
    testsupport::ChildProcess silent;
    silent.start({"/usr/bin/python3", "-c",
                  "import socket, time\n"
                  "s = socket.socket()\n"
                  "s.bind(('127.0.0.1', " + std::to_string(port) + "))\n"
                  "s.listen(1)\n"
                  "c, _ = s.accept()\n"
                  "time.sleep(600)\n"},
                 cwd.file("silent.log"));
    while (!testsupport::ProcessListensOn(silent.pid(), port))
        QTest::qWait(10);

    form->NMFTP1->Port = port;
    TypeHost(QStringLiteral("127.0.0.1"));
    int ticksWhileWaiting = 0;
    OnTick = [&] {
        if (form->NMFTP1->Connected && ++ticksWhileWaiting == 5)
            form->close();
    };
    testing::internal::CaptureStdout();
    Receive(QStringLiteral("file.zip"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(form->Closed());
    EXPECT_TRUE(Messages.empty());
    EXPECT_FALSE(form->NMFTP1->Connected);
}

} // namespace
