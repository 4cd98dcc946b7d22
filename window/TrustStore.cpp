#include "TrustStore.h"

#include "SysUtils.h"

#include <cerrno>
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

// Empty when the user has no configuration folder: nothing is then stored, rather than a
// folder appearing under whatever the current one is.
std::string ConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.config";
    return {};
}

// Each missing folder of `folder` is made private to the user (mode 0700).
bool MakePrivateFolders(const std::string& folder) {
    std::string path;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = folder.find('/', at + 1);
        path = folder.substr(0, at);
        if (path.empty())
            continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A host is one word on its line: names and addresses never hold blanks.
std::string Key(const std::string& host, int port) {
    return host + " " + std::to_string(port);
}

} // namespace

TTrustStore::TTrustStore() {
    if (const std::string folder = ConfigFolder(); !folder.empty())
        FPath = folder + "/spedora/trusted-certificates";
}

TTrustStore::TTrustStore(std::string path) : FPath(std::move(path)) {}

std::string TTrustStore::Fingerprint(const std::string& host, int port) const {
    if (FPath.empty())
        return {};
    std::ifstream file(FPath);
    std::string line;
    const std::string key = Key(host, port) + " ";
    while (std::getline(file, line))
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    return {};
}

void TTrustStore::Trust(const std::string& host, int port, const std::string& fingerprint) const {
    if (FPath.empty())
        return; // nowhere to keep it: the question comes again next time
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

    const std::string folder = std::filesystem::path(FPath).parent_path().string();
    if (!MakePrivateFolders(folder))
        throw Exception("Cannot create folder " + folder);
    // A new file of a name no one could have planted (a link there would redirect the write),
    // readable by the user alone from the start, replaces the old one whole.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    std::string temporary = FPath + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw Exception("Cannot create file " + temporary);
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), FPath.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw Exception("Cannot write file " + FPath);
    }
}
