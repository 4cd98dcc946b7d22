// Real failures of a receive, as the person at the window sees them: the box's reason is
// Italian and names the facts, and the gauge beside it shows what was kept.
#include "ScriptedPeer.h"
#include "WindowFixture.h"

#include <QMessageBox>

#include <filesystem>

namespace {

const QString Failed = QStringLiteral("Errore! Trasferimento interrotto!");

using FailureBoxTest = WindowTest;

TEST_F(FailureBoxTest, AFailedReceiveIsToldInItalianBesideWhatWasKept) {
    struct Case {
        const char* what;
        const char* size; // the reply to SIZE
        const char* retr; // the reply to RETR
        int dataBytes;    // what the server sends, if RETR is answered 150
        const char* reason;
        int percentAtBox;
    };
    const Case cases[] = {
        {"more than announced", "502 No", "150 Opening (10000 bytes)", 50'000,
         "ricevuti 50.000 byte, più dei 10.000 annunciati dal server", 0},
        {"fewer than the size", "213 50000", "150 Opening", 10'000,
         "il file locale ha 10.000 byte, ma quello sul server ne ha 50.000", 20},
        {"refused file", "213 50000", "550 No such file", 0,
         "il file non esiste sul server o non è accessibile (risposta del server: 550 No such "
         "file)",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("f.bin.part");
        const std::string data =
            c.dataBytes > 0 ? R"(,"data":{"send_size":)" + std::to_string(c.dataBytes) + "}" : "";
        const std::string after = c.dataBytes > 0 ? R"(,"after":["226 Done"])" : "";
        ScriptedPeer server(std::string(R"({"deadline":8,"steps":[{"send":["220 Ready"]},
            {"cmd":"AUTH","reply":["502 No"]},
            {"cmd":"USER","reply":["331 Password please"]},
            {"cmd":"PASS","reply":["230 Logged in"]},
            {"cmd":"FEAT","reply":["502 No"]},
            {"cmd":"TYPE","reply":["200 Binary"]},
            {"cmd":"SIZE","reply":[")") +
                            c.size + R"("]},
            {"cmd":"PORT","reply":["200 OK"]},
            {"cmd":"RETR","reply":[")" +
                            c.retr + R"("])" + data + after + "}]}");
        form->NMFTP1->Port = server.port();
        TypeHost(QStringLiteral("127.0.0.1"));
        int percentAtBox = -1;
        OnTick = [&] {
            if (percentAtBox < 0 && qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                percentAtBox = form->Gauge1->PercentDone();
        };
        Messages.clear();
        Reasons.clear();
        Receive(QStringLiteral("f.bin"));
        OnTick = nullptr;
        // One failure, one box.
        EXPECT_EQ(Messages, std::vector<QString>{Failed});
        for (const QString& reason : Reasons)
            EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.reason))) << reason.toStdString();
        EXPECT_EQ(percentAtBox, c.percentAtBox);
        EXPECT_FALSE(std::filesystem::exists("f.bin")); // only the partial file, if any
        ExpectIdleAfterReset();
    }
}

} // namespace
