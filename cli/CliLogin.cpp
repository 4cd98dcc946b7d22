#include "CliLogin.h"

#include "CliSession.h"
#include "NMFtp.h"

#include <cerrno>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// An empty setting counts as none.
std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

// The words of a netrc file: blanks separate them, a "quoted word" may hold blanks and \".
std::vector<std::string> NetrcWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size())
            break;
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
    }
    return words;
}

// The terminal's settings while echo is off, for the interrupt handler to put back.
termios savedTerminal{};
int terminalFd = -1;

extern "C" void RestoreTerminalAndExit(int signal) {
    if (terminalFd >= 0)
        ::tcsetattr(terminalFd, TCSAFLUSH, &savedTerminal);
    ::_exit(128 + signal);
}

} // namespace

std::string NetrcPath(const CliOptions& options) {
    if (!options.netrcFile.empty())
        return options.netrcFile;
    if (const auto path = Env("NETRC"))
        return *path;
    if (const auto home = Env("HOME"))
        return *home + "/.netrc";
    return {};
}

std::optional<NetrcLogin> ReadNetrc(const std::string& path, const std::string& host) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    std::ifstream file(path);
    if (!file)
        throw Exception("Cannot read the netrc file " + path);
    std::stringstream text;
    text << file.rdbuf();
    const std::vector<std::string> words = NetrcWords(text.str());

    std::optional<NetrcLogin> machine, fallback;
    std::optional<NetrcLogin>* current = nullptr;
    bool anyPassword = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool hasValue = i + 1 < words.size();
        if (word == "machine" && hasValue) {
            const bool match = words[++i] == host && !machine;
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
            ++i; // a macro's body is no login; its words are read past as unknown ones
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
    termios quiet{};
    if (::tcgetattr(fd, &savedTerminal) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    terminalFd = fd;
    struct sigaction restore {}, previous[3];
    restore.sa_handler = RestoreTerminalAndExit;
    sigemptyset(&restore.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        ::sigaction(signals[i], &restore, &previous[i]);
    quiet = savedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ICANON;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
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
    for (int i = 0; i < 3; ++i)
        ::sigaction(signals[i], &previous[i], nullptr);
    terminalFd = -1;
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
    if (!options.userGiven) {
        options.user = Env("SPEDORA_FTP_USER").value_or("anonymous");
        password = Env("SPEDORA_FTP_PASSWORD").value_or("visitante");
        return 0;
    }
    if (options.passwordGiven) {
        password = options.password;
        return 0;
    }
    if (const auto fromEnvironment = Env("SPEDORA_FTP_PASSWORD")) {
        password = *fromEnvironment;
        return 0;
    }
    if (IsAnonymousUser(options.user)) {
        password = "visitante";
        return 0;
    }
    // A named account's password is never the anonymous one: asked for, or the login fails.
    if (const auto typed = AskPassword("Password for " + options.user + "@" + options.host + ": ")) {
        password = *typed;
        return 0;
    }
    message = "A password is needed for user '" + options.user +
              "' and there is no terminal to ask on: set SPEDORA_FTP_PASSWORD or use a netrc file";
    return ExitConnectFailed;
}
