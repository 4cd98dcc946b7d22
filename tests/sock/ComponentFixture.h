// A socket component under test, a scripted loopback peer and a watchdog: the watchdog
// cancels the component after 5 s, so a wait that never ends fails instead of hanging.
#pragma once

#include "Application.h"
#include "Psock.h"
#include "PumpUntil.h"
#include "TestPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// A folder of its own for one test, removed with it, and whole-file reads and writes.
class ScratchFolder {
public:
    ScratchFolder()
        : FPath(std::filesystem::temp_directory_path() /
                ("spedora-sock-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial))) {
        std::filesystem::create_directories(FPath);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string PathOf(const std::string& name) const { return (FPath / name).string(); }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path FPath;
    static inline int Serial = 0;
};

class PeerComponentTest : public ::testing::Test {
protected:
    PeerComponentTest() {
        Watchdog.SetInterval(5000);
        Watchdog.SetOnTimer([this](TObject*) {
            WatchdogFired = true;
            if (Sock) // a test may have destroyed it on purpose
                Sock->Cancel();
        });
        Sock->OnStatus = [this](TComponent*, const std::string& status) {
            Statuses.push_back(status);
            if (status.rfind("Read", 0) == 0 || status == "Sending Buffer" ||
                status == "CaptureFile" || status == "Append File")
                Waiting = true;
        };
        Sock->ReportLevel = 8;
    }
    void TearDown() override { EXPECT_FALSE(WatchdogFired) << "a wait hung"; }

    // Connects the component to the peer, which runs `script` on its side.
    void ConnectToPeer(std::function<void(PeerSocket&)> script) {
        Peer.Listen();
        Peer.AcceptAndRun(std::move(script));
        Sock->Host = "127.0.0.1";
        Sock->Port = Peer.Port();
        Sock->Connect();
        ASSERT_TRUE(Sock->Connected);
    }

    // Closes without a reset, so the peer reads everything that was sent, and waits for the
    // peer's script.
    void CloseAndJoin() {
        plat::SetLinger(plat::SocketId(Sock->SocketHandle), 0, 0);
        Sock->Disconnect();
        EXPECT_EQ(Peer.Join(), "");
    }

    // A cancel that a platform timer delivers from inside the component's wait loop.
    void CancelAfter(unsigned milliseconds) {
        Canceller.SetInterval(milliseconds);
        Canceller.SetOnTimer([this](TObject*) {
            Canceller.SetEnabled(false);
            if (Sock)
                Sock->Cancel();
        });
        Canceller.SetEnabled(true);
    }

    TestPeer Peer; // joined last, after the component has closed its socket
    std::unique_ptr<TPowersock> Sock = std::make_unique<TPowersock>(nullptr);
    std::vector<std::string> Statuses;
    // Set once the component reports that it starts a read or a send: the peer may go on.
    std::atomic<bool> Waiting{false};
    TThreadTimer Watchdog{nullptr};
    TThreadTimer Canceller{nullptr};
    bool WatchdogFired = false;
};

// Pumps for a while: a late notification gets its chance to arrive.
inline void PumpForMs(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        Application->ProcessMessages();
        plat::Sleep(1);
    }
}

// Runs `operation`, expecting an exception of type E with exactly `text`.
template <typename E, typename Operation>
void ExpectFailure(Operation operation, const std::string& text) {
    try {
        operation();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(e.Message, text);
    }
}
