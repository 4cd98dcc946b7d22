#pragma once
// Child processes for tests: a server we own and must stop, or a tool we run to its end.

#include <string>
#include <vector>

namespace testsupport {

// A child started in its own process group, with stdin from /dev/null and stdout+stderr into
// a log file. It dies with the test process (parent-death signal), and stop() or the
// destructor kills its whole group by id and reaps it.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void start(const std::vector<std::string>& argv, const std::string& logPath);
    // True while the child runs; reaps it once it has ended.
    bool running();
    void stop();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
};

struct ProcessResult {
    int exitCode = -1; // the exit status, or 128 + signal number
    std::string output; // stdout and stderr together
};

// A wait status as a shell reports it: the exit status, or 128 + signal number; -1 otherwise.
int ExitCodeOf(int status);

// Runs argv[0] (a path, or a name looked up in PATH) to its end.
ProcessResult RunProcess(const std::vector<std::string>& argv);

} // namespace testsupport
