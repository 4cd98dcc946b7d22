#pragma once
// Runs the real spedora-cli as a child: its own folder, environment and captured standard
// output and error (or a pseudo-terminal as standard error), with a watchdog that kills a
// child that outlives its time.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"

namespace clitest {

struct CliCall {
    std::vector<std::string> args{};
    std::string cwd{};                        // empty: the test's own folder
    std::map<std::string, std::string> env{}; // SPEDORA_FTP_* are unset unless named here
    bool stderrTerminal = false;              // standard error on a pseudo-terminal
    // A pseudo-terminal as the controlling terminal (and standard input and error), as in an
    // interactive shell; type() writes to it.
    bool controllingTerminal = false;
    // A command that runs the program: its words (the first an absolute path) come before it.
    std::vector<std::string> wrapper{};
};

struct CliResult {
    int exitCode = -1; // exit status, 128 + signal, or -1 when the watchdog killed it
    std::string out;
    std::string err;
};

// A started child; wait() collects its result.
class CliProcess {
public:
    explicit CliProcess(const CliCall& call);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int signalNumber);
    // Types `text` on the controlling terminal.
    void type(const std::string& text);
    // What the terminal showed so far.
    const std::string& terminalText();
    // Waits at most `limit`, then kills the child (exit code -1).
    CliResult wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    void drainTerminal();

    testsupport::TempDir io_;
    int pid_ = -1;
    int terminal_ = -1;      // master side of the pseudo-terminal, if any
    int terminalSlave_ = -1;
    std::string terminalText_;
};

CliResult RunCli(const CliCall& call, std::chrono::milliseconds limit = std::chrono::seconds(20));

void PauseBriefly(); // 10 ms

// How often `what` stands in `text` (a command in the dialogue, a line of tries).
inline std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Polls `condition` every 10 ms; false when `limit` passes first.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PauseBriefly();
    }
    return true;
}

} // namespace clitest
