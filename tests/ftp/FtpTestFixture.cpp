/*
 * Runs a client under test and turns what it does into plain values that tests can compare. The
 * constructor hooks the client's events so that each appends a text to one ordered list, while
 * status texts go to a second list. Tests call Target before Connect, usually clear the event list
 * after it, and wrap calls that should fail in Attempt. A watchdog timer runs beside every test
 * and its flag is checked in the destructor.
 */
#include "FtpTestFixture.h"

#include <algorithm>

// Handlers are tried in order, so the general Exception stands last and takes only what the four
// before it did not. Any other type passes through to googletest.
Outcome Attempt(const std::function<void()>& operation)
{
    try {
        operation();
        return {};
    } catch (const FTPException& e) {
        return {"FTPException", e.Message};
    } catch (const EAbortError& e) {
        return {"EAbortError", e.Message};
    } catch (const ESockError& e) {
        return {"ESockError", e.Message};
    } catch (const EConvertError& e) {
        return {"EConvertError", e.Message};
    } catch (const Exception& e) {
        return {"Exception", e.Message};
    }
}

// Pastes the steps in unchanged: step X with the default deadline gives
// {"deadline":6,"steps":[X]}. A trailing comma in the steps would make the JSON invalid.
std::string Scenario(const std::string& steps, int deadlineSeconds)
{
    return R"({"deadline":)" + std::to_string(deadlineSeconds) + R"(,"steps":[)" + steps + "]}";
}

const std::string LoginSteps = R"({"send":["220 Ready"]},
    {"cmd":"USER","reply":["331 Password please"]},
    {"cmd":"PASS","reply":["230 Logged in"]})";

FtpClientTest::FtpClientTest() : ftp(std::make_unique<TNMFTP>(nullptr))
{
    ftp->ReportLevel = 1;
    ftp->OnStatus = [this](TComponent*, const std::string& text) { status_.push_back(text); };
    ftp->OnConnect = [this](TObject*) { events.push_back("connect"); };
    ftp->OnDisconnect = [this](TObject*) { events.push_back("disconnect"); };
    ftp->OnConnectionFailed = [this](TObject*) { events.push_back("connection failed"); };
    ftp->OnTransactionStart = [this](TObject*) {
        events.push_back("start");
        totalAtStart = ftp->BytesTotal;
    };
    ftp->OnTransactionStop = [this](TObject*) { events.push_back("stop"); };
    ftp->OnSuccess = [this](TCmdType code) { events.push_back("success " + std::to_string(code)); };
    ftp->OnFailure = [this](bool& handled, TCmdType code) {
        // Failures recorded so far give the index of this call, so the count must come before the
        // push: the first call reads handleFailures[0]. Clearing events starts again at 0.
        const std::size_t call = std::size_t(
            std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("failure", 0) == 0; }));
        events.push_back("failure " + std::to_string(code));
        handled = call < handleFailures.size() && handleFailures[call];
    };

    // 8 s is longer than the 5 s TimeOut set by Target and the 6 s default deadline of a scenario,
    // so those end a wait first.
    watchdog_ = std::make_unique<TThreadTimer>(nullptr);
    watchdog_->SetInterval(8000);
    watchdog_->SetOnTimer([this](TObject*) {
        watchdogFired_ = true;
        if (ftp) {
            ftp->Abort();
            ftp->Cancel();
        }
    });
    watchdog_->SetEnabled(true);
}

FtpClientTest::~FtpClientTest()
{
    EXPECT_FALSE(watchdogFired_) << "a wait got stuck and was cancelled by the watchdog";
}

void FtpClientTest::Target(int port)
{
    ftp->Host = "127.0.0.1";
    ftp->Port = port;
    ftp->TimeOut = 5000;
    ftp->UserID = "anonymous";
    ftp->Password = "guest@example.org";
}

// The port overload fills in the anonymous login, so the server's own user and password have to be
// set after it.
void FtpClientTest::Target(const testsupport::FtpServer& server, bool passive, bool tls)
{
    Target(server.port());
    ftp->UserID = server.user();
    ftp->Password = server.password();
    ftp->Passive = passive;
    if (tls) {
        ftp->Security = TFtpSecurity::FsExplicitRequired;
        ftp->TlsCaFile = server.certificateFile();
    }
}

// Matches a whole status text, not a part of one.
bool FtpClientTest::Reported(const std::string& text) const
{
    return std::find(status_.begin(), status_.end(), text) != status_.end();
}
