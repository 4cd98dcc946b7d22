// The SPEDORA_FTP_* settings from the environment, read for the window and spedora-cli alike by
// one rule: unset or empty is the default; a value that is no good gives the strictest reading
// (never less protection or checking than may have been meant) and `problem`, a sentence that
// names the variable, the value and what it takes, for the front end to tell its own way.
#pragma once

#include "NMFtp.h"

#include <cstdint>
#include <optional>
#include <string>

// What the variable holds; none when it is unset or empty.
std::optional<std::string> SettingText(const char* name);

// SPEDORA_FTP_VERIFY: auto (the default), require or off.
TVerifyMode VerifySetting(std::string& problem);
// SPEDORA_FTP_TLS: auto (the default), require, implicit or off.
TFtpSecurity TlsSetting(std::string& problem);
// SPEDORA_FTP_KEEPALIVE: seconds of silence on a connection before a keep-alive probe, so that
// a router keeps the mapping of the control connection while a long transfer runs; 0 for none.
constexpr std::int32_t DefaultKeepAliveSeconds = 60;
std::int32_t KeepAliveSetting(std::string& problem);
