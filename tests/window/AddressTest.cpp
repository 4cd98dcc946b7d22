// The host box as people write addresses (a port, a URL with its file or folder, a password
// that is never shown again), the address remembered for the next start, and the login asked
// for when the server refuses the anonymous one.
#include "WindowFixture.h"

#include "WindowSettings.h"

#include <QTest>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

const QString Done = QStringLiteral("Trasferimento avvenuto!");
const QString Failed = QStringLiteral("Errore! Trasferimento interrotto!");

QString At(const FtpServer& server) {
    return QStringLiteral("127.0.0.1:%1").arg(server.port());
}

TEST_F(WindowTest, AUrlInTheHostBoxNamesServerPortAndFile) {
    FtpServer server(FtpServerKind::Vsftpd);
    server.putFile("a.bin", "first");
    // The file's name is what "&Ricevi" proposes; the answer kept as proposed.
    TypeHost(QStringLiteral("ftp://%1/%2")
                 .arg(At(server), QString::fromStdString(server.remote("a.bin"))));
    InputAnswer.reset();
    OnTick = [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == QLatin1String("InputBox")) {
            InputProposals.push_back(
                modal->findChild<QLineEdit*>(QStringLiteral("InputEdit"))->text());
            QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("OK")), Qt::LeftButton);
        }
    };
    Click(form->BitBtn3);
    ASSERT_FALSE(InputProposals.empty());
    EXPECT_EQ(InputProposals[0].toStdString(), server.remote("a.bin"));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(cwd.read("a.bin"), "first");

    // A folder: the file sent goes into it.
    OnTick = nullptr;
    const std::string file = cwd.file("up.bin");
    testsupport::WriteWholeFile(file, "sent");
    TypeHost(QStringLiteral("ftp://%1/pub/").arg(At(server)));
    ChooseFile(file);
    Click(form->BitBtn1);
    EXPECT_EQ(server.readFile("up.bin"), "sent");
}

TEST_F(WindowTest, APasswordInTheHostBoxIsUsedButNeverShownOrStored) {
    FtpServer server(FtpServerKind::Pyftpdlib, {.account = "anna:pw-4-anna"});
    server.putFile("a.bin", "first");
    ContinueInTheClear = true; // the test server has no TLS
    TypeHost(QStringLiteral("ftp://anna:pw-4-anna@%1").arg(At(server)));
    Receive(QString::fromStdString(server.remote("a.bin")));
    EXPECT_EQ(cwd.read("a.bin"), "first");
    EXPECT_TRUE(LoginNotes.empty());
    EXPECT_EQ(form->HostTxt->text(), QStringLiteral("ftp://anna@%1").arg(At(server)));
    EXPECT_EQ(TWindowSettings().LastAddress(), "ftp://anna@" + At(server).toStdString());

    // The next start shows the last address.
    TForm1 next;
    EXPECT_EQ(next.HostTxt->text(), form->HostTxt->text());
    const std::string settings = testsupport::ReadWholeFile(config.file("spedora/settings"));
    EXPECT_EQ(settings.find("pw-4-anna"), std::string::npos) << settings;
}

// A refused anonymous login asks for name and password; a second refusal asks again, saying
// so. The name is remembered for the server, the password nowhere.
TEST_F(WindowTest, ARefusedLoginAsksForNameAndPassword) {
    FtpServer server(FtpServerKind::Pyftpdlib, {.account = "anna:pw-4-anna"});
    server.putFile("a.bin", "first");
    TypeHost(At(server));
    ContinueInTheClear = true; // the test server has no TLS
    LoginAnswers = {{QStringLiteral("anna"), QStringLiteral("wrong")},
                    {QStringLiteral("anna"), QStringLiteral("pw-4-anna")}};
    Receive(QString::fromStdString(server.remote("a.bin")));
    ASSERT_EQ(LoginNotes.size(), 2u);
    EXPECT_TRUE(LoginNotes[1].startsWith(QStringLiteral("Accesso rifiutato")))
        << LoginNotes[1].toStdString();
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(cwd.read("a.bin"), "first");
    EXPECT_EQ(TWindowSettings().UserFor("127.0.0.1", server.port()), "anna");
    const std::string settings = testsupport::ReadWholeFile(config.file("spedora/settings"));
    EXPECT_EQ(settings.find("pw-4-anna"), std::string::npos) << settings;

    // "Annulla" ends the command with the failure box.
    Messages.clear();
    Receive(QString::fromStdString(server.remote("a.bin")));
    EXPECT_EQ(Messages, std::vector<QString>{Failed});
    EXPECT_FALSE(form->NMFTP1->Connected);
    EXPECT_TRUE(form->BitBtn3->isEnabled());
}

TEST_F(WindowTest, AnAddressThatCannotBeReadIsRefusedBeforeAnyConnection) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1:70000", "porta non valida"},
        {"http://127.0.0.1/a", "indirizzo non supportato"},
        {"my host", "il nome del server «my host» non può contenere spazi"},
        {"ftp://a%0d%0aDELE%20x@127.0.0.1", "carattere non ammesso"},
        // A password holding '/': never read as host and port, never kept.
        {"ftp://alice:pa/ss-Secret9@127.0.0.1/a.bin", "una «@» dopo la prima «/»"},
    };
    for (const auto& [host, reason] : cases) {
        SCOPED_TRACE(host);
        Messages.clear();
        Reasons.clear();
        TypeHost(QString::fromUtf8(host));
        Receive(QStringLiteral("a.bin"));
        EXPECT_EQ(Messages, std::vector<QString>{Failed});
        ASSERT_EQ(Reasons.size(), 1u);
        EXPECT_TRUE(Reasons[0].startsWith(QString::fromUtf8(reason))) << Reasons[0].toStdString();
        EXPECT_FALSE(form->NMFTP1->Connected);
        EXPECT_TRUE(form->BitBtn3->isEnabled());
        EXPECT_FALSE(Reasons[0].contains(QStringLiteral("Secret9")));
    }
    EXPECT_FALSE(config.exists("spedora/settings") &&
                 config.read("spedora/settings").find("Secret9") != std::string::npos);
}

} // namespace
