#include "TrustStore.h"

#include "SysUtils.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config";
}

// A host is one word on its line: names and addresses never hold blanks.
std::string Key(const std::string& host, int port) {
    return host + " " + std::to_string(port);
}

} // namespace

TTrustStore::TTrustStore() : FPath(ConfigFolder() + "/spedora/trusted-certificates") {}

TTrustStore::TTrustStore(std::string path) : FPath(std::move(path)) {}

std::string TTrustStore::Fingerprint(const std::string& host, int port) const {
    std::ifstream file(FPath);
    std::string line;
    const std::string key = Key(host, port) + " ";
    while (std::getline(file, line))
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    return {};
}

void TTrustStore::Trust(const std::string& host, int port, const std::string& fingerprint) const {
    if (host.find_first_of(" \t\r\n") != std::string::npos)
        throw Exception("Cannot store a host name with blanks: " + host);
    std::vector<std::string> lines;
    {
        std::ifstream file(FPath);
        const std::string key = Key(host, port) + " ";
        for (std::string line; std::getline(file, line);)
            if (line.compare(0, key.size(), key) != 0)
                lines.push_back(line);
    }
    lines.push_back(Key(host, port) + " " + fingerprint);

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(FPath).parent_path(), error);
    // A new file replaces the old one whole, and is never readable by others, not even briefly.
    const std::string temporary = FPath + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Exception("Cannot create file " + temporary);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), FPath.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw Exception("Cannot write file " + FPath);
    }
}
