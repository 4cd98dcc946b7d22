// File streaming and data endpoints of TPowersock.
#include "Powersock.h"

void TPowersock::SendFile(const std::string&) {}
void TPowersock::AppendFile(const std::string&) {}
void TPowersock::CaptureFile(const std::string&) {}
void TPowersock::Listen(bool) {}
std::uint16_t TPowersock::Accept() { return NoSocket; }
std::string TPowersock::GetLocalAddressText() { return {}; }
std::string TPowersock::GetLocalPortText() { return {}; }

std::string ExtractField(const std::string&, char, std::int32_t) { return {}; }
