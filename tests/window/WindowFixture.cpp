/*
 * Runs one TForm1 per test and drives it as a user would, through synthetic clicks and key
 * strokes. SetUp moves the process into the test's own folders before the window is built and then
 * starts two timers; TearDown stops them and puts the process back. A click that opens a modal box
 * does not return until the box closes, so the answers come from Tick, fired by the robot timer
 * inside the box's own event loop. Helpers therefore store the answer first and click afterwards.
 */
#include "WindowFixture.h"

#include "OpenDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <filesystem>

void WindowTest::SetUp() {
    FOldCwd = std::filesystem::current_path().string();
    // The move comes first because "pub" is a relative path and must be created inside the
    // temporary folder.
    std::filesystem::current_path(cwd.path());
    std::filesystem::create_directory("pub"); // received "pub/name" lands here
    if (const char *old = std::getenv("XDG_CONFIG_HOME"))
        FOldConfig = old;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // Built only after XDG_CONFIG_HOME points at the test's folder, so settings read during
    // construction cannot come from the user's own.
    form = new TForm1;
    Form1 = form;
    form->show();

    FRobot.setInterval(10);
    QObject::connect(&FRobot, &QTimer::timeout, [this] { Tick(); });
    FRobot.start();
    FWatchdog.setSingleShot(true);
    FWatchdog.setInterval(20000);
    QObject::connect(&FWatchdog, &QTimer::timeout, [this] {
        WatchdogFired = true;
        form->close();
    });
    FWatchdog.start();
}

void WindowTest::TearDown() {
    // Both timers stop before the window is deleted, since their handlers use `form`.
    FRobot.stop();
    FWatchdog.stop();
    EXPECT_FALSE(WatchdogFired) << "a wait got stuck and was broken off";
    TOpenDialog::TestChoice = nullptr;
    delete form;
    Form1 = nullptr;
    // The members holding the temporary folders are destroyed after TearDown, so the process
    // leaves the folder here first.
    std::filesystem::current_path(FOldCwd);
    if (FOldConfig)
        ::setenv("XDG_CONFIG_HOME", FOldConfig->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

void WindowTest::Tick() {
    if (OnTick)
        OnTick();
    // Looked up after OnTick, which may itself have opened or closed a box.
    QWidget *modal = QApplication::activeModalWidget();
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (box && box->button(QMessageBox::Ok)) { // questions are the test's own to answer
        // Section 0 is the text before the first line break, and Reasons gets all after it. A box
        // of one line adds an empty reason, so the two lists stay in step.
        Messages.push_back(box->text().section(QLatin1Char('\n'), 0, 0));
        Reasons.push_back(box->text().section(QLatin1Char('\n'), 1));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    } else if (box && box->objectName() == QLatin1String("PlainTextQuestion")) {
        if (ContinueInTheClear)
            for (QAbstractButton *button : box->buttons())
                if (button->text().remove(QLatin1Char('&')) == QLatin1String("Continua"))
                    QTest::mouseClick(button, Qt::LeftButton);
    } else if (modal && modal->objectName() == QLatin1String("LoginDialog")) {
        LoginNotes.push_back(modal->findChild<QLabel *>(QStringLiteral("LoginNote"))->text());
        // Stays "Annulla" unless an answer is left; each answer is used up by one dialog.
        const char *button = "Annulla";
        if (!LoginAnswers.empty()) {
            auto *user = modal->findChild<QLineEdit *>(QStringLiteral("LoginUser"));
            user->clear();
            QTest::keyClicks(user, LoginAnswers.front().first);
            QTest::keyClicks(modal->findChild<QLineEdit *>(QStringLiteral("LoginPassword")),
                             LoginAnswers.front().second);
            LoginAnswers.erase(LoginAnswers.begin());
            button = "OK";
        }
        QTest::mouseClick(modal->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    } else if (modal && modal->objectName() == QLatin1String("InputBox") && !InputBoxLeftToTest) {
        auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("InputEdit"));
        InputProposals.push_back(edit->text());
        if (InputAnswer) {
            edit->selectAll();
            edit->clear();
            QTest::keyClicks(edit, *InputAnswer);
        }
        const char *button = InputAnswer ? "OK" : "Cancel";
        QTest::mouseClick(modal->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    }
}

void WindowTest::TypeHost(const QString &host) {
    form->HostTxt->clear();
    QTest::keyClicks(form->HostTxt, host);
}

void WindowTest::Connect(const testsupport::FtpServer &server) {
    form->NMFTP1->Port = server.port();
    TypeHost(QStringLiteral("127.0.0.1"));
}

void WindowTest::ChooseFile(const std::string &path) {
    // The path is captured by value, because the choice stays installed until TearDown.
    TOpenDialog::TestChoice = [path] {
        return std::optional<QString>(QString::fromStdString(path));
    };
    Click(form->Button1);
}

void WindowTest::Click(QPushButton *button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void WindowTest::Receive(const QString &name) {
    InputAnswer = name;
    Click(form->BitBtn3);
}

void WindowTest::ExpectIdleAfterReset() {
    EXPECT_TRUE(form->FName->text().isEmpty());
    EXPECT_FALSE(form->BitBtn1->isEnabled());
    EXPECT_TRUE(form->BitBtn3->isEnabled());
    EXPECT_TRUE(form->Button1->isEnabled());
    EXPECT_TRUE(form->HostTxt->isEnabled());
    EXPECT_FALSE(form->Label3->isEnabled());
    EXPECT_TRUE(form->AbortButton->isHidden());
    EXPECT_EQ(form->Gauge1->Progress(), 0);
}
