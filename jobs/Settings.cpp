#include "Settings.h"

#include <charconv>
#include <cstdlib>

namespace {
// Two hours: the system's own default, and more than any router keeps an idle mapping.
constexpr std::int32_t LongestKeepAlive = 7200;
} // namespace

std::int32_t KeepAliveSetting(std::string& problem) {
    problem.clear();
    const char* value = std::getenv("SPEDORA_FTP_KEEPALIVE");
    if (value == nullptr || *value == '\0')
        return DefaultKeepAliveSeconds;
    const std::string text = value;
    std::int32_t seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
        seconds > LongestKeepAlive) {
        problem = "SPEDORA_FTP_KEEPALIVE must be a number of seconds from 0 (none) to " +
                  std::to_string(LongestKeepAlive);
        return DefaultKeepAliveSeconds;
    }
    return seconds;
}
