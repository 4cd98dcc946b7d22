#include "Settings.h"

#include "FtpChecksum.h"
#include "FtpReply.h"

#include <charconv>
#include <cstdlib>

namespace {
// Two hours: the system's own default, and more than any router keeps an idle mapping.
constexpr std::int32_t LongestKeepAlive = 7200;

std::string Refused(const char* name, const std::string& value, const std::string& takes) {
    return "invalid " + std::string(name) + " '" + PrintableText(value) + "' (" + takes + ")";
}
} // namespace

std::optional<std::string> SettingText(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

TVerifyMode VerifySetting(std::string& problem) {
    problem.clear();
    const std::optional<std::string> value = SettingText("SPEDORA_FTP_VERIFY");
    if (!value)
        return TVerifyMode::VmAuto;
    if (const std::optional<TVerifyMode> mode = ParseVerifyMode(*value))
        return *mode;
    problem = Refused("SPEDORA_FTP_VERIFY", *value, "auto, require or off");
    return TVerifyMode::VmRequire;
}

TFtpSecurity TlsSetting(std::string& problem) {
    problem.clear();
    const std::optional<std::string> value = SettingText("SPEDORA_FTP_TLS");
    if (!value || *value == "auto")
        return TFtpSecurity::FsExplicitIfAvailable;
    if (*value == "require")
        return TFtpSecurity::FsExplicitRequired;
    if (*value == "implicit")
        return TFtpSecurity::FsImplicit;
    if (*value == "off")
        return TFtpSecurity::FsNone;
    problem = Refused("SPEDORA_FTP_TLS", *value, "auto, require, implicit or off");
    return TFtpSecurity::FsExplicitRequired;
}

std::int32_t KeepAliveSetting(std::string& problem) {
    problem.clear();
    const std::optional<std::string> value = SettingText("SPEDORA_FTP_KEEPALIVE");
    if (!value)
        return DefaultKeepAliveSeconds;
    std::int32_t seconds = -1;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), seconds);
    if (error != std::errc() || end != value->data() + value->size() || seconds < 0 ||
        seconds > LongestKeepAlive) {
        problem = Refused("SPEDORA_FTP_KEEPALIVE", *value,
                          "a number of seconds from 0 (none) to " + std::to_string(LongestKeepAlive));
        return DefaultKeepAliveSeconds;
    }
    return seconds;
}
