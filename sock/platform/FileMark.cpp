/*
 * Keeps marks through the Linux extended-attribute calls, with one name rule that the setter, the
 * reader and the maker of new files share.
 */
#include "FileMark.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace plat {

namespace {
// Marks are short; a longer value is none of ours.
constexpr std::size_t LongestMark = 4096;

// Linux wants a namespace before the name: a mark "job" is stored as "user.job".
std::string UserName(const std::string& name) {
    return "user." + name;
}
} // namespace

bool SetFileMark(const std::string& path, const std::string& name, const std::string& value) {
    return ::lsetxattr(path.c_str(), UserName(name).c_str(), value.data(), value.size(), 0) == 0;
}

std::optional<std::string> FileMark(const std::string& path, const std::string& name) {
    std::string value(LongestMark, '\0');
    const ssize_t length =
        ::lgetxattr(path.c_str(), UserName(name).c_str(), value.data(), value.size());
    // A value over LongestMark fails with ERANGE and so counts as no mark; an empty mark is still
    // a mark.
    if (length < 0)
        return std::nullopt;
    value.resize(std::size_t(length));
    return value;
}

bool CreateMarkedFile(const std::string& path, const std::string& name, const std::string& value) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    const std::string key = UserName(name);
    // Set through the descriptor, so the mark lands on the file just made even if its path
    // changes.
    const bool marked = ::fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) == 0;
    ::close(fd);
    if (!marked)
        std::remove(path.c_str());
    return marked;
}

} // namespace plat
