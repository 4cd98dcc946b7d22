// The window against a server whose certificate does not verify: the Italian question, the
// three answers, and the certificates trusted always (a 0600 file under XDG_CONFIG_HOME).
#include "TrustStore.h"
#include "WindowFixture.h"

#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::FtpServerTls;

const QString Done = QStringLiteral("Trasferimento avvenuto!");

// Runs the window against a server with explicit TLS while the mode is "require". The tick handler
// records each certificate question and answers it with the button named in Answer or the key in
// AnswerKey, so a test sets one of them before its first Receive and then looks at Questions,
// Messages and the stored file.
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
            // The text is taken before the answer, because answering may close the dialog and
            // destroy its label. Other modal windows have been passed over above.
            Questions.push_back(
                modal->findChild<QLabel*>(QStringLiteral("CertificateText"))->text());
            if (AnswerKey) {
                // The key goes where a real key press would go, to the widget with the focus, and
                // to the dialog itself if there is none. This way the dialog's own default
                // handling decides the outcome.
                QWidget* focus = modal->focusWidget();
                QTest::keyClick(focus ? focus : modal, *AnswerKey);
                return;
            }
            // The lookup is by object name, so Answer must match the name of a button in the
            // dialog exactly.
            QTest::mouseClick(modal->findChild<QPushButton*>(Answer), Qt::LeftButton);
        };
    }

    // Where the window is expected to keep its trusted certificates. Tests use it both to inspect
    // the file and to open a TTrustStore on the same data.
    std::string StorePath() const { return config.file("spedora/trusted-certificates"); }

    FtpServer server{FtpServerKind::Vsftpd, {.tls = FtpServerTls::Explicit}};
    // As a member it is in place before the test body connects, and it lasts as long as the
    // fixture.
    ScopedEnv mode{"SPEDORA_FTP_TLS", "require"};
    QString Answer;
    // When set, it takes precedence over Answer.
    std::optional<Qt::Key> AnswerKey;
    // Grows over the whole test, so its size is the number of questions across all receives so
    // far.
    std::vector<QString> Questions;
};

TEST_F(WindowTlsTest, AcceptAlwaysStoresTheCertificateForThisServer) {
    Answer = QStringLiteral("Accetta sempre");
    Receive(QStringLiteral("pub/a.bin"));
    ASSERT_EQ(Questions.size(), 1u);
    const QString fingerprint = QString::fromStdString(server.fingerprint());
    // The user can only judge the certificate if the question names the server with its port, the
    // fingerprint, the certificate's name and why it did not verify.
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("127.0.0.1:%1").arg(server.port())));
    EXPECT_TRUE(Questions[0].contains(fingerprint)) << Questions[0].toStdString();
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("Spedora test server")));
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("self-signed certificate")));
    EXPECT_EQ(cwd.read("a.bin"), "first");

    struct stat info {};
    ASSERT_EQ(::stat(StorePath().c_str(), &info), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions. File and folder
    // are both closed to group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(config.file("spedora").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The format is one line per server: host, port and fingerprint separated by single spaces,
    // ended by a newline.
    EXPECT_EQ(testsupport::ReadWholeFile(StorePath()),
              "127.0.0.1 " + std::to_string(server.port()) + " " + server.fingerprint() + "\n");

    // Trusted from now on: no second question.
    Receive(QStringLiteral("pub/b.bin"));
    EXPECT_EQ(Questions.size(), 1u);
    EXPECT_EQ(cwd.read("b.bin"), "second");
    EXPECT_EQ(Messages, std::vector<QString>({Done, Done}));
    ExpectIdleAfterReset();
}

TEST_F(WindowTlsTest, AcceptOnceStoresNothing) {
    Answer = QStringLiteral("Accetta questa volta");
    Receive(QStringLiteral("pub/a.bin"));
    Receive(QStringLiteral("pub/b.bin"));
    // One question per receive: the first acceptance is not remembered by the running window
    // either, and no file is written.
    EXPECT_EQ(Questions.size(), 2u);
    EXPECT_EQ(Messages, std::vector<QString>({Done, Done}));
    EXPECT_FALSE(std::filesystem::exists(StorePath()));
}

TEST_F(WindowTlsTest, AnotherCertificateThanTheStoredOneIsWarnedAboutAndCanBeRefused) {
    const std::string other =
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:"
        "DD:EE:FF";
    // Stores a different fingerprint under the same host and port before connecting, so the lookup
    // finds an entry that does not match the server.
    TTrustStore(StorePath()).Trust("127.0.0.1", server.port(), other);
    Answer = QStringLiteral("Annulla");
    Receive(QStringLiteral("pub/a.bin"));
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("Attenzione")));
    // The stored fingerprint is shown too, which lets the user compare it with the new one.
    EXPECT_TRUE(Questions[0].contains(QString::fromStdString(other)));
    // The refusal is told, with its reason.
    ASSERT_EQ(Reasons.size(), 1u);
    EXPECT_TRUE(Reasons[0].startsWith(QStringLiteral("certificato del server"))) << Reasons[0].toStdString();
    EXPECT_FALSE(cwd.exists("a.bin"));
    // The refusal neither replaces nor removes the old entry, so a later connect still has it to
    // compare with.
    EXPECT_EQ(TTrustStore(StorePath()).Fingerprint("127.0.0.1", server.port()), other);
    // A refused connect leaves the window ready for the next command.
    EXPECT_FALSE(form->NMFTP1->Connected);
    EXPECT_TRUE(form->BitBtn3->isEnabled());
    EXPECT_TRUE(form->AbortButton->isHidden());
}

// The trust file is written where no planted link can redirect it, and nowhere without a
// home: never into whatever the current folder is.
TEST(TrustStoreTest, WritesSafelyOrNotAtAll) {
    testsupport::TempDir dir;
    dir.write("victim", "keep me");
    const std::string path = dir.file("trusted");
    // The link sits at the store's path with ".new" added and points to "victim". A write that
    // followed it would change that file; instead "victim" must keep its text and the entry must
    // end up in "trusted".
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), (path + ".new").c_str()), 0);
    TTrustStore(path).Trust("127.0.0.1", 21, "AB");
    EXPECT_EQ(dir.read("victim"), "keep me");
    EXPECT_EQ(dir.read("trusted"), "127.0.0.1 21 AB\n");

    testsupport::TempDir cwd;
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(cwd.path());
    {
        ScopedEnv home{"HOME", ""};
        ScopedEnv xdg{"XDG_CONFIG_HOME", ""};
        // Built while both variables are empty, so the store has no folder to derive a path from.
        // Trust then has no effect, and Fingerprint gives the empty string that stands for no
        // entry.
        const TTrustStore store;
        EXPECT_TRUE(store.Path().empty());
        store.Trust("127.0.0.1", 21, "AB");
        EXPECT_EQ(store.Fingerprint("127.0.0.1", 21), "");
    }
    EXPECT_FALSE(std::filesystem::exists(cwd.file(".config")));
    std::filesystem::current_path(old);
}

// Enter and Esc at the question refuse: trusting takes a click or the button's own key.
TEST_F(WindowTlsTest, EnterAndEscAtTheQuestionRefuse) {
    // Nothing is stored by the first refusal, so the second receive asks again; hence two
    // questions for two keys.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        AnswerKey = key;
        Receive(QStringLiteral("pub/a.bin"));
    }
    EXPECT_EQ(Questions.size(), 2u);
    EXPECT_FALSE(cwd.exists("a.bin"));
    EXPECT_FALSE(std::filesystem::exists(StorePath()));
    EXPECT_TRUE(form->BitBtn3->isEnabled());
}

// A named login is not sent readable without the user's word; Enter means "Annulla".
TEST_F(WindowTest, ANamedLoginInTheClearIsAskedAboutAndEnterRefuses) {
    // Started without the TLS option, unlike the server in WindowTlsTest, so in "auto" mode the
    // login of "alice" could only go out unencrypted.
    FtpServer server(FtpServerKind::Vsftpd);
    server.putFile("a.bin", "first");
    ScopedEnv user{"SPEDORA_FTP_USER", "alice"};
    ScopedEnv mode{"SPEDORA_FTP_TLS", "auto"};
    form->NMFTP1->Port = server.port();
    TypeHost(QStringLiteral("127.0.0.1"));
    std::vector<QString> questions;
    // This test builds on WindowTest directly, so it needs its own handler; the one above looks
    // for another dialog.
    OnTick = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QLatin1String("PlainTextQuestion"))
            return;
        questions.push_back(static_cast<QMessageBox*>(modal)->text());
        QWidget* focus = modal->focusWidget();
        QTest::keyClick(focus ? focus : modal, Qt::Key_Return);
    };
    Receive(QStringLiteral("pub/a.bin"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("in chiaro"))) << questions[0].toStdString();
    EXPECT_FALSE(cwd.exists("a.bin"));
    // The refusal ends the connection as well, not only the login, and the receive button is
    // usable again.
    EXPECT_FALSE(form->NMFTP1->Connected);
    EXPECT_TRUE(form->BitBtn3->isEnabled());
}

} // namespace
