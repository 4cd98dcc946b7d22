#include "FileMark.h"

#include <sys/xattr.h>

namespace plat {

namespace {
// Marks are short; a longer value is none of ours.
constexpr std::size_t LongestMark = 4096;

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
    if (length < 0)
        return std::nullopt;
    value.resize(std::size_t(length));
    return value;
}

} // namespace plat
