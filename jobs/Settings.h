// Settings from the environment that the window and spedora-cli both take, read by one rule:
// unset or empty is the default, and a value that is no good is named in `problem` (the
// caller tells it its own way) while the default holds.
#pragma once

#include <cstdint>
#include <string>

// SPEDORA_FTP_KEEPALIVE: seconds of silence on a connection before a keep-alive probe, so that
// a router keeps the mapping of the control connection while a long transfer runs; 0 for none.
constexpr std::int32_t DefaultKeepAliveSeconds = 60;
std::int32_t KeepAliveSetting(std::string& problem);
