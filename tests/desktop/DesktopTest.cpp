// The window as a person meets it: the real program on an X display (Xvfb) under a window
// manager (openbox), its keys pressed with xdotool. The focus starts in the host box, Enter
// never quits, Esc during a transfer breaks the transfer off, and the window is a normal main
// window without a maximise box. Every step waits for the state it needs, with a watchdog.
#include "FtpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::FtpServer;
using testsupport::FtpServerKind;
using testsupport::RunProcess;
using testsupport::TempDir;

// Polls `done` every 20 ms; false when `limit` passes first (a watchdog, not a measure).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An X display of its own with a window manager, for the test's lifetime.
class TDesktop {
public:
    TDesktop() {
        // Xvfb picks a free display and writes its number on a line of its own, among what it
        // says of the numbers other servers took first.
        xvfb_.start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp"},
                    dir_.file("xvfb.log"));
        if (!WaitFor([&] { return !(display_ = DisplayIn(ReadAll(dir_.file("xvfb.log")))).empty(); }))
            throw std::runtime_error("Xvfb did not start: " + ReadAll(dir_.file("xvfb.log")));
        // The display takes clients before the window manager comes.
        if (!WaitFor([&] { return X({"/usr/bin/xprop", "-root"}).exitCode == 0; }))
            throw std::runtime_error("the display " + display_ + " takes no client");
        // A window manager that could not take the display (a busy machine) is started again.
        for (int attempt = 0; attempt < 3 && !ManagerRuns(); ++attempt) {
            wm_.stop();
            wm_.start({"/usr/bin/env", "DISPLAY=" + display_, "/usr/bin/openbox"},
                      dir_.file("openbox.log"));
            WaitFor([&] { return ManagerRuns() || !wm_.running(); });
        }
        if (!ManagerRuns())
            throw std::runtime_error("openbox did not start: " + ReadAll(dir_.file("openbox.log")));
    }
    static std::string DisplayIn(const std::string& log) {
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line) && lines.good();)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                return ":" + line;
        return {};
    }
    bool ManagerRuns() const {
        return X({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                   .output.find("window id") != std::string::npos;
    }
    ~TDesktop() {
        wm_.stop();
        xvfb_.stop();
    }
    TDesktop(const TDesktop&) = delete;
    TDesktop& operator=(const TDesktop&) = delete;

    const std::string& Display() const { return display_; }
    testsupport::ProcessResult X(std::vector<std::string> words) const {
        words.insert(words.begin(), {"/usr/bin/env", "DISPLAY=" + display_});
        return RunProcess(words);
    }
    // The first window whose title matches `pattern` (a regular expression), or "".
    std::string Window(const std::string& pattern) const {
        const std::string out = X({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", pattern}).output;
        return out.substr(0, out.find('\n'));
    }
    void Keys(const std::vector<std::string>& keys) const {
        std::vector<std::string> words = {"/usr/bin/xdotool", "key", "--delay", "30"};
        words.insert(words.end(), keys.begin(), keys.end());
        X(words);
    }
    void Type(const std::string& text) const {
        X({"/usr/bin/xdotool", "type", "--delay", "20", text});
    }
    void Activate(const std::string& window) const {
        X({"/usr/bin/xdotool", "windowactivate", "--sync", window});
    }

private:
    TempDir dir_;
    ChildProcess xvfb_;
    ChildProcess wm_;
    std::string display_;
};

constexpr const char* MainTitle = "^Spedora \\(FTP\\)$";
constexpr const char* InputTitle = "^Ricevi File$";
constexpr const char* BoxTitle = "^Spedora$";

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool",
                                 "/usr/bin/xprop"})
            if (!std::filesystem::exists(tool)) {
                if (std::getenv("SPEDORA_REQUIRE_SERVERS") != nullptr)
                    FAIL() << "no " << tool;
                GTEST_SKIP() << "no " << tool << " (xvfb, openbox, xdotool, x11-utils)";
            }
        desktop_ = std::make_unique<TDesktop>();
    }
    void TearDown() override {
        program_.stop();
        desktop_.reset();
    }

    // The window, started in a folder of its own, shown and active.
    std::string Start() {
        program_.start({"/bin/sh", "-c",
                        "cd '" + work_.path() + "' && exec env -u SPEDORA_FTP_TLS DISPLAY=" +
                            desktop_->Display() + " QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME='" +
                            work_.path() + "' '" SPEDORA_WINDOW_PATH "'"},
                       work_.file("program.log"));
        std::string window;
        EXPECT_TRUE(WaitFor([&] { return !(window = desktop_->Window(MainTitle)).empty(); }))
            << ReadAll(work_.file("program.log"));
        if (!window.empty())
            desktop_->Activate(window);
        return window;
    }
    bool Running() { return program_.running(); }
    // Waits for a window; false when it never came or the program ended first.
    bool Shown(const char* title) {
        return WaitFor([&] { return !desktop_->Window(title).empty() || !Running(); }) &&
               Running() && !desktop_->Window(title).empty();
    }
    bool Gone(const char* title) {
        return WaitFor([&] { return desktop_->Window(title).empty(); });
    }
    // Alt+R opens the box of "&Ricevi": the host box holds what was typed, and the program
    // took every key before it.
    void AskToReceive(const std::string& name) {
        desktop_->Keys({"alt+r"});
        ASSERT_TRUE(Shown(InputTitle)) << ReadAll(work_.file("program.log"));
        if (!name.empty()) {
            desktop_->Keys({"ctrl+a"});
            desktop_->Type(name);
        }
        desktop_->Keys({"Return"});
        ASSERT_TRUE(Gone(InputTitle));
    }
    void QuitWithEsc() {
        desktop_->Keys({"Escape"});
        EXPECT_TRUE(WaitFor([&] { return !Running(); })) << "Esc did not end the program";
    }

    std::unique_ptr<TDesktop> desktop_;
    TempDir work_;
    ChildProcess program_;
};

TEST_F(DesktopTest, TheFocusStartsInTheHostBoxAndEnterNeverQuits) {
    const std::string window = Start();
    ASSERT_FALSE(window.empty());
    // A normal main window: in task bars and switchers, never a utility or transient one, and
    // its fixed size offers no maximise.
    const std::string properties = desktop_->X({"/usr/bin/xprop", "-id", window}).output;
    EXPECT_NE(properties.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"),
              std::string::npos)
        << properties;
    EXPECT_EQ(properties.find("WM_TRANSIENT_FOR"), std::string::npos) << properties;
    EXPECT_EQ(properties.find("MAXIMIZE"), std::string::npos) << properties;

    // Typed at once, the address lands in its box; Enter with "&Invia" disabled does nothing.
    desktop_->Type("127.0.0.1");
    desktop_->Keys({"Return", "shift+Tab", "Return"});
    ASSERT_TRUE(Running()) << "Enter ended the program";
    desktop_->Keys({"alt+r"});
    ASSERT_TRUE(Shown(InputTitle)) << "the address never reached the host box";
    desktop_->Keys({"Escape"});
    ASSERT_TRUE(Gone(InputTitle));
    ASSERT_TRUE(Running());
    QuitWithEsc();
}

TEST_F(DesktopTest, AfterAFailedConnectionEnterStillNeverQuits) {
    // A port where nothing listens: the connection is refused.
    const int port = testsupport::FreeLoopbackPort();
    ASSERT_FALSE(Start().empty());
    desktop_->Type("127.0.0.1:" + std::to_string(port));
    AskToReceive("");
    ASSERT_TRUE(Shown(BoxTitle)) << "no failure box";
    desktop_->Keys({"Return"}); // its OK
    ASSERT_TRUE(Gone(BoxTitle));
    // One failure, one box; no file chosen, so Enter presses nothing.
    desktop_->Keys({"Return"});
    desktop_->Keys({"alt+r"});
    ASSERT_TRUE(Shown(InputTitle)) << "Enter ended the program, or a second box stood in the way";
    desktop_->Keys({"Escape"});
    ASSERT_TRUE(Gone(InputTitle));
    QuitWithEsc();
}

TEST_F(DesktopTest, EscDuringATransferBreaksItOffAndKeepsTheWindow) {
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 128 * 1024});
    server.putFile("slow.bin", testsupport::RandomBytes(4 << 20, 7));
    ASSERT_FALSE(Start().empty());
    desktop_->Type("127.0.0.1:" + std::to_string(server.port()));
    AskToReceive(server.remote("slow.bin"));
    const std::string partial = work_.file("slow.bin.part");
    ASSERT_TRUE(WaitFor([&] {
        std::error_code error;
        return std::filesystem::file_size(partial, error) > 0 && !error;
    })) << "nothing arrived";
    desktop_->Keys({"Escape"}); // "&Annulla", not "&Esci"
    ASSERT_TRUE(Shown(BoxTitle)) << "Esc ended the program instead of the transfer";
    EXPECT_LT(std::filesystem::file_size(partial), std::uintmax_t(4 << 20));
    desktop_->Keys({"Return"});
    ASSERT_TRUE(Gone(BoxTitle));
    ASSERT_TRUE(Running());
    QuitWithEsc();
}

} // namespace
