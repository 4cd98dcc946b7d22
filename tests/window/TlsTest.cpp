// The window against a server whose certificate does not verify: the Italian question, the
// three answers, and the certificates trusted always (a 0600 file under XDG_CONFIG_HOME).
#include "TrustStore.h"
#include "WindowFixture.h"

#include <QTest>

#include <cstdlib>
#include <sys/stat.h>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::FtpServerTls;

const QString Done = QStringLiteral("Trasferimento avvenuto!");

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : FName(name) {
        if (const char* old = std::getenv(name))
            FOld = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

class WindowTlsTest : public WindowTest {
protected:
    WindowTlsTest() {
        server.putFile("a.bin", "first");
        server.putFile("b.bin", "second");
    }

    void SetUp() override {
        WindowTest::SetUp();
        form->NMFTP1->Port = server.port();
        TypeHost(QStringLiteral("127.0.0.1"));
        OnTick = [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != QLatin1String("CertificateDialog"))
                return;
            Questions.push_back(
                modal->findChild<QLabel*>(QStringLiteral("CertificateText"))->text());
            QTest::mouseClick(modal->findChild<QPushButton*>(Answer), Qt::LeftButton);
        };
    }

    std::string StorePath() const { return config.file("spedora/trusted-certificates"); }

    FtpServer server{FtpServerKind::Vsftpd, {.tls = FtpServerTls::Explicit}};
    testsupport::TempDir config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path()};
    ScopedEnv mode{"SPEDORA_FTP_TLS", "require"};
    QString Answer;
    std::vector<QString> Questions;
};

TEST_F(WindowTlsTest, AcceptAlwaysStoresTheCertificateForThisServer) {
    Answer = QStringLiteral("Accetta sempre");
    Receive(QStringLiteral("pub/a.bin"));
    ASSERT_EQ(Questions.size(), 1u);
    const QString fingerprint = QString::fromStdString(server.fingerprint());
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("127.0.0.1:%1").arg(server.port())));
    EXPECT_TRUE(Questions[0].contains(fingerprint)) << Questions[0].toStdString();
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("Spedora test server")));
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("self-signed certificate")));
    EXPECT_EQ(cwd.read("pub/a.bin"), "first");

    struct stat info {};
    ASSERT_EQ(::stat(StorePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testsupport::ReadWholeFile(StorePath()),
              "127.0.0.1 " + std::to_string(server.port()) + " " + server.fingerprint() + "\n");

    // Trusted from now on: no second question.
    Receive(QStringLiteral("pub/b.bin"));
    EXPECT_EQ(Questions.size(), 1u);
    EXPECT_EQ(cwd.read("pub/b.bin"), "second");
    EXPECT_EQ(Messages, std::vector<QString>({Done, Done}));
    ExpectIdleAfterReset();
}

TEST_F(WindowTlsTest, AcceptOnceStoresNothing) {
    Answer = QStringLiteral("Accetta questa volta");
    Receive(QStringLiteral("pub/a.bin"));
    Receive(QStringLiteral("pub/b.bin"));
    EXPECT_EQ(Questions.size(), 2u);
    EXPECT_EQ(Messages, std::vector<QString>({Done, Done}));
    EXPECT_FALSE(std::filesystem::exists(StorePath()));
}

TEST_F(WindowTlsTest, AnotherCertificateThanTheStoredOneIsWarnedAboutAndCanBeRefused) {
    const std::string other =
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:"
        "DD:EE:FF";
    TTrustStore(StorePath()).Trust("127.0.0.1", server.port(), other);
    Answer = QStringLiteral("Annulla");
    Receive(QStringLiteral("pub/a.bin"));
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("Attenzione")));
    EXPECT_TRUE(Questions[0].contains(QString::fromStdString(other)));
    EXPECT_TRUE(Messages.empty());
    EXPECT_FALSE(cwd.exists("pub/a.bin"));
    EXPECT_EQ(TTrustStore(StorePath()).Fingerprint("127.0.0.1", server.port()), other);
    // A refused connect leaves the window ready for the next command.
    EXPECT_FALSE(form->NMFTP1->Connected);
    EXPECT_TRUE(form->BitBtn3->isEnabled());
    EXPECT_TRUE(form->AbortButton->isHidden());
}

} // namespace
