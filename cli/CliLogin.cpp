#include "CliLogin.h"

#include "CliSession.h"
#include "FtpReply.h"
#include "NMFtp.h"
#include "Settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// A netrc file larger than this is no list of logins.
constexpr std::size_t MaxNetrcBytes = 1 << 20;

// The words of a netrc file: blanks separate them, a "quoted word" may hold blanks and \".
// A word that begins with '#' starts a comment to the end of its line; the body of a macro
// ("macdef NAME", then lines up to an empty one) holds no words.
std::vector<std::string> NetrcWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    auto skipLine = [&] {
        const std::size_t end = text.find('\n', i);
        i = end == std::string::npos ? text.size() : end;
    };
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size())
            break;
        if (text[i] == '#') {
            skipLine();
            continue;
        }
        std::string word;
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                word += text[i];
            }
            ++i;
        } else {
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
                word += text[i++];
        }
        words.push_back(word);
        const bool macroName = words.size() >= 2 && words[words.size() - 2] == "macdef";
        if (macroName) {
            // The body starts on the next line and ends at the first empty one.
            skipLine();
            while (i < text.size()) {
                ++i; // the line end
                const std::size_t end = std::min(text.find('\n', i), text.size());
                const bool empty = end == i || (end == i + 1 && text[i] == '\r');
                i = end;
                if (empty)
                    break;
            }
        }
    }
    return words;
}

// Host names compare without regard to case or one trailing dot.
std::string HostKey(std::string host) {
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    for (char& c : host)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

// The whole of a regular file of at most MaxNetrcBytes; a FIFO or a device is refused before
// it can block or feed without end.
std::string ReadNetrcText(const std::string& path, struct stat& st) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Exception("Cannot read the netrc file " + path + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Exception("The netrc file " + path + " is not a regular file");
    if (std::uint64_t(st.st_size) > MaxNetrcBytes)
        throw Exception("The netrc file " + path + " is too large (more than " +
                        std::to_string(MaxNetrcBytes) + " bytes)");
    std::string text;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Exception("Cannot read the netrc file " + path + ": " + std::strerror(errno));
        if (n == 0)
            return text;
        text.append(chunk, std::size_t(n));
        if (text.size() > MaxNetrcBytes) // it grew while being read
            throw Exception("The netrc file " + path + " is too large");
    }
}

// The terminal's settings while echo is off, for the signal handlers to put back and take
// up again; the prompt, to show again after a suspension.
termios savedTerminal{};
termios quietTerminal{};
int terminalFd = -1;
const char* promptText = nullptr;
std::size_t promptSize = 0;

extern "C" void RestoreTerminalAndExit(int signal) {
    if (terminalFd >= 0)
        ::tcsetattr(terminalFd, TCSAFLUSH, &savedTerminal);
    ::_exit(128 + signal);
}

// Ctrl+Z (and a read or write from the background): the terminal gets its echo back while
// the program is stopped, and loses it again when it continues in the foreground.
extern "C" void SuspendAtPrompt(int signal) {
    const int savedErrno = errno;
    if (terminalFd >= 0)
        ::tcsetattr(terminalFd, TCSAFLUSH, &savedTerminal);
    struct sigaction plain {}, mine {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, &mine);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    ::kill(::getpid(), signal); // stops here until continued
    ::sigaction(signal, &mine, nullptr);
    if (terminalFd >= 0) {
        ::tcsetattr(terminalFd, TCSAFLUSH, &quietTerminal);
        [[maybe_unused]] ssize_t ignored = ::write(terminalFd, "\n", 1);
        ignored = ::write(terminalFd, promptText, promptSize);
    }
    errno = savedErrno;
}

} // namespace

std::string NetrcPath(const CliOptions& options) {
    if (!options.netrcFile.empty())
        return options.netrcFile;
    if (const auto path = SettingText("NETRC"))
        return *path;
    if (const auto home = SettingText("HOME"))
        return *home + "/.netrc";
    return {};
}

std::optional<NetrcLogin> ReadNetrc(const std::string& path, const std::string& host) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return std::nullopt;
    const std::vector<std::string> words = NetrcWords(ReadNetrcText(path, st));
    const std::string wanted = HostKey(host);

    std::optional<NetrcLogin> machine, fallback;
    std::optional<NetrcLogin>* current = nullptr;
    bool anyPassword = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool hasValue = i + 1 < words.size();
        if (word == "machine" && hasValue) {
            const bool match = HostKey(words[++i]) == wanted && !machine;
            current = match ? &machine : nullptr;
            if (match)
                machine.emplace();
        } else if (word == "default") {
            current = fallback ? nullptr : &fallback;
            if (current)
                fallback.emplace();
        } else if (word == "login" && hasValue) {
            ++i;
            if (current)
                (*current)->login = words[i];
        } else if (word == "password" && hasValue) {
            ++i;
            anyPassword = true;
            if (current) {
                (*current)->password = words[i];
                (*current)->hasPassword = true;
            }
        } else if ((word == "account" || word == "macdef") && hasValue) {
            ++i; // a macro's name; its body was never taken for words
        }
    }
    // Passwords readable by others are as good as published: refused, as ftp refuses them.
    if (anyPassword && (st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        throw Exception("The netrc file " + path + " holds passwords but others may read it (mode " +
                        mode + "); make it private with: chmod 600 " + path);
    }
    return machine ? machine : fallback;
}

std::optional<std::string> AskPassword(const std::string& prompt) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    if (::tcgetattr(fd, &savedTerminal) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    quietTerminal = savedTerminal;
    quietTerminal.c_lflag &= ~tcflag_t(ECHO);
    quietTerminal.c_lflag |= ICANON;
    promptText = prompt.c_str();
    promptSize = prompt.size();
    terminalFd = fd;
    struct sigaction restore {}, suspend {};
    restore.sa_handler = RestoreTerminalAndExit;
    sigemptyset(&restore.sa_mask);
    suspend.sa_handler = SuspendAtPrompt;
    sigemptyset(&suspend.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU};
    constexpr int Count = sizeof signals / sizeof signals[0];
    struct sigaction previous[Count];
    for (int i = 0; i < Count; ++i)
        ::sigaction(signals[i], i < 3 ? &restore : &suspend, &previous[i]);
    ::tcsetattr(fd, TCSAFLUSH, &quietTerminal);
    [[maybe_unused]] ssize_t ignored = ::write(fd, prompt.data(), prompt.size());
    std::string line;
    char c = 0;
    bool ended = false;
    while (!ended) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        ended = n <= 0 || c == '\n';
        if (!ended)
            line += c;
    }
    ::tcsetattr(fd, TCSAFLUSH, &savedTerminal);
    ignored = ::write(fd, "\n", 1);
    for (int i = 0; i < Count; ++i)
        ::sigaction(signals[i], &previous[i], nullptr);
    terminalFd = -1;
    promptText = nullptr;
    ::close(fd);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int ResolveLogin(CliOptions& options, std::string& password, std::string& message) {
    // The command line (-u, a URL) first; then a netrc entry, when the command line names no
    // user; then the environment, whose defaults are the window's anonymous login.
    if (!options.userGiven && !options.noNetrc) {
        const std::string path = NetrcPath(options);
        std::optional<NetrcLogin> entry;
        try {
            entry = path.empty() ? std::nullopt : ReadNetrc(path, options.host);
        } catch (const Exception& e) {
            message = e.Message;
            return ExitUsage;
        }
        if (entry && !entry->login.empty()) {
            options.user = entry->login;
            options.userGiven = true;
            if (entry->hasPassword && !options.passwordGiven) {
                options.password = entry->password;
                options.passwordGiven = true;
            }
        }
    }
    if (!options.userGiven)
        options.user = SettingText("SPEDORA_FTP_USER").value_or("anonymous");
    if (options.passwordGiven) {
        password = options.password;
        return 0;
    }
    // The anonymous password is the program's own: a named account's secret never goes to a
    // server that did not ask for that account.
    if (IsAnonymousUser(options.user)) {
        password = SettingText("SPEDORA_FTP_ANONYMOUS_PASSWORD").value_or("visitante");
        return 0;
    }
    if (const auto fromEnvironment = SettingText("SPEDORA_FTP_PASSWORD")) {
        password = *fromEnvironment;
        return 0;
    }
    // A named account's password is never the anonymous one: asked for, or the login fails.
    if (const auto typed = AskPassword("Password for " + PrintableText(options.user) + "@" +
                                       PrintableText(options.host) + ": ")) {
        password = *typed;
        return 0;
    }
    message = "A password is needed for user '" + PrintableText(options.user) +
              "' and there is no terminal to ask on: set SPEDORA_FTP_PASSWORD or use a netrc file";
    return ExitConnectFailed;
}
