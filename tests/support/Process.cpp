/*
 * Starts programs with fork and exec in two ways: ChildProcess keeps one running in its own group
 * with a log file, while RunProcess collects the output through a pipe and waits for the end. Both
 * look up the program and build the argument array before forking, then share the same last step
 * in the child. Wait statuses become shell-style codes. A positive pid_ stands for a child not yet
 * reaped; running() and stop() reset it to -1, after which start() may be called again.
 */
#include "Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Resolved before fork: only async-signal-safe calls may run in the child of a threaded parent.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // For "/usr/bin:/bin" and "curl" this tries /usr/bin/curl, then /bin/curl. After the last
    // entry, start is one past the size and the loop ends.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    throw std::runtime_error("program not found in PATH: " + name);
}

// The pointers lead into argv's own strings, so argv must stay alive and unchanged until exec. The
// closing null is how execv finds the end.
std::vector<char*> ArgvPointers(std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (auto& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The test's own sockets must not live on in the child: a server holding a copy of a
// test's connection would keep the peer from ever seeing it close.
[[noreturn]] void ExecInChild(const std::string& program, std::vector<char*>& args) {
    ::close_range(3, ~0U, 0);
    ::execv(program.c_str(), args.data());
    static const char failed[] = "exec failed\n";
    // Plain write() is async-signal-safe, unlike stdio. Descriptor 2 is already the log or the
    // pipe, so the message shows up there.
    [[maybe_unused]] ssize_t ignored = ::write(2, failed, sizeof failed - 1);
    ::_exit(127);
}


int WaitFor(int pid) {
    int status = 0;
    // A signal handler can interrupt the wait, which is no reason to give up on the child.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return ExitCodeOf(status);
}

} // namespace

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::start(const std::vector<std::string>& argvIn, const std::string& logPath) {
    // A second start would overwrite pid_ and lose the only handle on the first child.
    if (pid_ > 0)
        throw std::logic_error("ChildProcess already started");
    std::vector<std::string> argv = argvIn;
    // at() throws on an empty argv, before anything is opened or forked.
    std::string program = FindProgram(argv.at(0));
    std::vector<char*> args = ArgvPointers(argv);
    // O_CLOEXEC keeps the log out of other programs started meanwhile. The copies dup2 makes on 1
    // and 2 do not carry the flag, so the child keeps its output.
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0)
        throw std::runtime_error("cannot create " + logPath);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(log);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Own group, so stop() also ends the server's per-session children.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come. The child
        // then has a new parent, which this comparison detects.
        if (::getppid() != parent)
            ::_exit(127);
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ExecInChild(program, args);
    }
    ::close(log);
    ::setpgid(pid, pid); // also from here, so the group exists before we might kill it
    pid_ = pid;
}

bool ChildProcess::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    // 0 means still running. Otherwise the call has just reaped the child or failed because there
    // is none to wait for; both count as ended.
    if (::waitpid(pid_, &status, WNOHANG) == 0)
        return true;
    // Ended (or already reaped): its group may still hold session children.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
    return false;
}

// Kills the group for the session children and the pid itself in case the group was never set up.
// The wait then reaps the child, so its pid is no zombie; calling this again does nothing.
void ChildProcess::stop() {
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    WaitFor(pid_);
    pid_ = -1;
}

ProcessResult RunProcess(const std::vector<std::string>& argvIn) {
    std::vector<std::string> argv = argvIn;
    std::string program = FindProgram(argv.at(0));
    std::vector<char*> args = ArgvPointers(argv);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ExecInChild(program, args);
    }
    ::close(fds[1]);
    ProcessResult result;
    char chunk[4096];
    // Reads to end of file before waiting: a child that fills the pipe would block, and a parent
    // already waiting for its exit would never return. End of file comes only because the parent
    // closed its own write end above.
    for (;;) {
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n > 0)
            result.output.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    result.exitCode = WaitFor(pid);
    return result;
}

// An exit with 7 gives 7; death by SIGKILL, signal 9, gives 137.
int ExitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace testsupport
