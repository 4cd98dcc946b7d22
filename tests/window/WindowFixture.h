// A fresh window per test, shown, with the current folder in a temporary folder (a receive
// writes there), a robot that answers the modal boxes, and a watchdog that breaks a stuck
// test off by closing the window, which cancels every wait.
#pragma once

#include "Gauge.h"
#include "Unit1.h"

#include "FtpServer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Answers every modal box as it appears: OK on message boxes (their first lines are kept in
    // Messages, the rest, the reason of a failure, in Reasons), and the input box with
    // InputAnswer (nothing: Cancel). OnTick runs on every pass as well.
    std::vector<QString> Messages;
    std::vector<QString> Reasons;
    std::vector<QString> InputProposals;
    std::optional<QString> InputAnswer;
    // The input box is left to OnTick.
    bool InputBoxLeftToTest = false;
    // The login dialog: its notes are kept; answered with the next of LoginAnswers (user,
    // password) by "OK", or with "Annulla" when none is left.
    std::vector<QString> LoginNotes;
    std::vector<std::pair<QString, QString>> LoginAnswers;
    // The question before a named login goes out in the clear: "Continua" when set, else left
    // to the test.
    bool ContinueInTheClear = false;
    std::function<void()> OnTick;
    bool WatchdogFired = false;

    void TypeHost(const QString &host);
    // The window pointed at `server` on 127.0.0.1.
    void Connect(const testsupport::FtpServer &server);
    // Chooses `path` in the open-file dialog through "&Seleziona il file da inviare".
    void ChooseFile(const std::string &path);
    void Click(QPushButton *button);
    // Clicks "&Ricevi", answering the input box with `name`.
    void Receive(const QString &name);
    void ExpectIdleAfterReset();

    TForm1 *form = nullptr;
    testsupport::TempDir cwd;
    // The window's settings live here, one folder per test.
    testsupport::TempDir config;

private:
    void Tick();
    QTimer FRobot;
    QTimer FWatchdog;
    std::string FOldCwd;
    std::optional<std::string> FOldConfig;
};
