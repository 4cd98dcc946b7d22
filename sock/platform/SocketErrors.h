// The one translation from the system's error numbers to the Windows Sockets numbers the
// components and their texts use, and the host entry the lookups write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::detail {

int TranslateErrno(int error);
// What LastSocketError() reports next.
void SetLastSocketError(int code);

// Lays a host entry with its name and addresses out in `buffer`; false when it does not fit.
bool WriteHostEntry(const std::string& name, const std::vector<std::uint32_t>& addresses,
                    char* buffer, int bufferLength);

} // namespace plat::detail
