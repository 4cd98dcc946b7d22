// The one translation from the system's error numbers to the Windows Sockets numbers the
// components and their texts use, and the host entry the lookups write.
#pragma once

#include "SocketAddress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::detail {

int TranslateErrno(int error);
// What LastSocketError() reports next.
void SetLastSocketError(int code);

// Lays a host entry with its name and addresses out in `buffer`, as many addresses as fit, in
// their order; false when not even the name and one address fit.
bool WriteHostEntry(const std::string& name, const std::vector<SocketAddress>& addresses,
                    char* buffer, int bufferLength);

} // namespace plat::detail
