// A client under test with recorders for its events and status texts, and a watchdog that
// cancels every wait of the client if a test gets stuck (and fails the test).
#pragma once

#include "FtpServer.h"
#include "NMFtp.h"
#include "ScriptedPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What an operation raised: the most specific class we know, and the message.
struct Outcome {
    std::string kind; // "" when nothing was raised
    std::string message;
};
Outcome Attempt(const std::function<void()>& operation);

// A scenario for the scripted peer from its steps (JSON objects, comma-separated).
std::string Scenario(const std::string& steps, int deadlineSeconds = 6);
// Greeting and a login answered 331, then 230.
extern const std::string LoginSteps;

class FtpClientTest : public ::testing::Test {
protected:
    FtpClientTest();
    ~FtpClientTest() override;

    // Points the client at 127.0.0.1:port with an anonymous login.
    void Target(int port);
    // Points the client at a real server with its login, in the data mode given, over TLS
    // trusting the server's certificate when `tls` (the server must require it).
    void Target(const testsupport::FtpServer& server, bool passive, bool tls);
    // The status texts at level 1, in order.
    const std::vector<std::string>& Status() const { return status_; }
    bool Reported(const std::string& text) const;

    std::unique_ptr<TNMFTP> ftp;
    // Events in order: "connect", "disconnect", "connection failed", "start", "stop",
    // "success 9", "failure 9", "unsupported 9", ...
    std::vector<std::string> events;
    // What the OnFailure handler answers, by call (missing entries: false).
    std::vector<bool> handleFailures;
    // BytesTotal as OnTransactionStart saw it.
    std::int64_t totalAtStart = -1;

private:
    std::vector<std::string> status_;
    std::unique_ptr<TThreadTimer> watchdog_;
    bool watchdogFired_ = false;
};
