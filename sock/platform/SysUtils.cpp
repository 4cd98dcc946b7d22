/*
 * Turns decimal text into 32-bit numbers and answers small questions about paths. StrToInt and
 * StrToIntDef share ParseInt32 and differ only in what a refused text becomes: an exception or the
 * fallback.
 */
#include "SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {
bool ParseInt32(const std::string& text, std::int32_t& out) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i == text.size())
        return false;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return false;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        // One more than INT32_MAX may pass because the sign is applied later: "-2147483648" is
        // valid, while "2147483648" is refused by the range check below. Stopping here also keeps
        // long digit strings from overflowing value.
        if (value > std::int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    out = std::int32_t(value);
    return true;
}
} // namespace

std::int32_t StrToInt(const std::string& text) {
    std::int32_t value = 0;
    if (!ParseInt32(text, value))
        throw EConvertError(DetailFailure(TFailureKind::NotANumber, text));
    return value;
}

std::int32_t StrToIntDef(const std::string& text, std::int32_t fallback) {
    std::int32_t value = 0;
    return ParseInt32(text, value) ? value : fallback;
}

std::string ExtractFileName(const std::string& path) {
    auto pos = path.find_last_of("/\\:");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// Follows links, so a link to a missing file gives false; devices and pipes count as files.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
