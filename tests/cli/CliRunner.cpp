/*
 * Starts the program in a forked child and gathers its exit status and output for the tests. The
 * constructor prepares arguments, environment and an optional pseudo-terminal, then forks; the
 * child wires up its descriptors and executes the program. Standard output goes to a file,
 * standard error to a file or the terminal, which the parent must keep draining while it waits.
 * `pid_` is positive only while a child is still to be reaped, and wait() and the destructor both
 * rely on that.
 */
#include "CliRunner.h"

#include "Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace clitest {
namespace {

// Returns the master side, which the caller must close, and puts the slave's path in `slaveName`.
// The master is non-blocking so that drainTerminal() can read until nothing is left without
// hanging on a silent child.
int OpenTerminal(std::string& slaveName) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slaveName = ::ptsname(master);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

} // namespace

void PauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

CliProcess::CliProcess(const CliCall& call) {
    // Everything the child needs is prepared before fork: after it, only plain system calls.
    std::vector<std::string> argv = call.wrapper;
    argv.push_back(SPEDORA_CLI_PATH);
    argv.insert(argv.end(), call.args.begin(), call.args.end());
    // These pointers lead into the strings of `argv`, which must therefore not change or grow from
    // here until execve. The same holds for `envp` and `envText`.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The call's own value stands alone: the first of two entries is the one read.
        const std::string name = entry.substr(0, entry.find('='));
        // Login settings in the environment of whoever runs the tests would otherwise leak into
        // the child and change what it does.
        if (entry.rfind("SPEDORA_FTP_", 0) != 0 && call.env.count(name) == 0)
            envText.push_back(entry);
    }
    for (const auto& [name, value] : call.env)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string slaveName;
    if (call.stderrTerminal || call.controllingTerminal) {
        terminal_ = OpenTerminal(slaveName);
        // Held open here too, so what the child wrote last stays readable after it ended.
        terminalSlave_ = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminalSlave_ < 0)
            throw std::runtime_error("cannot open " + slaveName);
    }
    const int slave = terminalSlave_;
    const bool controlling = call.controllingTerminal;
    const std::string outPath = io_.file("out");
    const std::string errPath = io_.file("err");
    const std::string cwd = call.cwd;
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died between fork and
        // prctl, the child has a new parent by now and ends itself here.
        if (::getppid() != parent)
            ::_exit(127);
        int in = ::open("/dev/null", O_RDONLY);
        if (controlling) {
            // A session of its own whose controlling terminal is the pseudo-terminal.
            ::setsid();
            in = ::open(slaveName.c_str(), O_RDWR);
        }
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The slave was opened close-on-exec, but the copies made by dup2 do not inherit that
        // flag, so descriptor 2 survives execve while the original closes.
        int err = slave >= 0 ? slave : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Any set-up failure shows as status 127. `_exit` skips the exit handlers and buffered
        // output that the child copied from the test process.
        if (in < 0 || out < 0 || err < 0 || (!cwd.empty() && ::chdir(cwd.c_str()) != 0))
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
}

// Kills and reaps a child that wait() never collected, for instance after a failed ASSERT left the
// test early, so that neither a process nor a zombie stays behind.
CliProcess::~CliProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (terminalSlave_ >= 0)
        ::close(terminalSlave_);
    if (terminal_ >= 0)
        ::close(terminal_);
}

// The guard matters: after wait() `pid_` is -1, and kill(-1, ...) would signal every process the
// user may reach.
void CliProcess::signal(int signalNumber) {
    if (pid_ > 0)
        ::kill(pid_, signalNumber);
}

void CliProcess::type(const std::string& text) {
    [[maybe_unused]] const ssize_t written = ::write(terminal_, text.data(), text.size());
}

const std::string& CliProcess::terminalText() {
    drainTerminal();
    return terminalText_;
}

void CliProcess::drainTerminal() {
    if (terminal_ < 0)
        return;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(terminal_, buffer, sizeof buffer)) > 0)
        terminalText_.append(buffer, std::size_t(n));
}

// Polls rather than blocks, so that the terminal is drained and the limit checked between looks at
// the child.
CliResult CliProcess::wait(std::chrono::milliseconds limit) {
    CliResult result;
    int status = 0;
    bool ended = WaitUntil(
        [&] {
            // A full terminal would stall the child: keep reading it.
            drainTerminal();
            return ::waitpid(pid_, &status, WNOHANG) == pid_;
        },
        limit);
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // The process number may be reused once reaped, so it is forgotten at once. The drain that
    // follows picks up what the child wrote between the last poll and its end.
    pid_ = -1;
    drainTerminal();
    result.exitCode = ended ? testsupport::ExitCodeOf(status) : -1;
    result.out = io_.read("out");
    result.err = terminal_ >= 0 ? terminalText_ : io_.read("err");
    return result;
}

CliResult RunCli(const CliCall& call, std::chrono::milliseconds limit) {
    return CliProcess(call).wait(limit);
}

} // namespace clitest
