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
    int closedReported = 0;
    form->OnClosed = [&] { ++closedReported; };
    OnTick = [&] {
        if (form->Gauge1->Progress() > 0 && !form->Closed())
            form->close();
    };
    Receive(QString::fromStdString(server.remote("big.bin")));
    EXPECT_TRUE(form->Closed());
    EXPECT_EQ(closedReported, 1);
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(Messages.empty());
    EXPECT_FALSE(cwd.exists("big.bin")); // not whole: only its partial file
    const std::string kept = cwd.read("big.bin.part");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), bytes.size());
    EXPECT_EQ(kept, bytes.substr(0, kept.size()));
}

TEST_F(WindowTest, ClosingOrEscWhileTheServerNeverAnswersTheLogin) {
    // A peer that accepts the connection and stays silent: the greeting is awaited without
    // any time limit.
    const int port = testsupport::FreeLoopbackPort();
    testsupport::ChildProcess silent;
    silent.start({"/usr/bin/python3", "-c",
                  "import socket, time\n"
                  "s = socket.socket()\n"
                  "s.bind(('127.0.0.1', " +
                      std::to_string(port) +
                      "))\n"
                      "s.listen(4)\n"
                      "peers = []\n"
                      "while True:\n"
                      "    peers.append(s.accept())\n"},
                 cwd.file("silent.log"));
    while (!testsupport::ProcessListensOn(silent.pid(), port))
        QTest::qWait(10);

    const std::pair<const char *, std::function<void(TForm1 *)>> ways[] = {
        {"close box", [](TForm1 *window) { window->close(); }},
        {"Esc", [](TForm1 *window) { QTest::keyClick(window, Qt::Key_Escape); }},
    };
    for (const auto &[what, closeWindow] : ways) {
        SCOPED_TRACE(what);
        if (form->Closed()) { // a fresh window for the next way
            delete form;
            form = new TForm1;
            Form1 = form;
            form->show();
        }
        form->NMFTP1->Port = port;
        TypeHost(QStringLiteral("127.0.0.1"));
        int ticksWhileWaiting = 0;
        OnTick = [&, closeWindow = closeWindow] {
            if (form->NMFTP1->Connected && ++ticksWhileWaiting == 5)
                closeWindow(form);
        };
        testing::internal::CaptureStdout();
        Receive(QStringLiteral("file.zip"));
        OnTick = nullptr;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(form->Closed());
        EXPECT_TRUE(Messages.empty());
        EXPECT_FALSE(form->NMFTP1->Connected);
    }
}

} // namespace
