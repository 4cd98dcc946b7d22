#include "ConfigFile.h"

#include "SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

TConfigFile::TConfigFile(const std::string& name) {
    if (const std::string folder = ConfigFolder(); !folder.empty())
        FPath = folder + "/spedora/" + name;
}

TConfigFile TConfigFile::AtPath(std::string path) {
    TConfigFile file;
    file.FPath = std::move(path);
    return file;
}

std::vector<std::string> TConfigFile::Lines() const {
    std::vector<std::string> lines;
    if (FPath.empty())
        return lines;
    std::ifstream file(FPath);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

void TConfigFile::Write(const std::vector<std::string>& lines) const {
    if (FPath.empty())
        return; // nowhere to keep it
    const std::string folder = std::filesystem::path(FPath).parent_path().string();
    if (!MakePrivateFolders(folder))
        throw Exception("Cannot create folder " + folder);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    // A new file of a name no one could have planted (a link there would redirect the write),
    // readable by the user alone from the start, replaces the old one whole.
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
