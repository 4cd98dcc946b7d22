// Conversions between SocketAddress and the system's socket address records. Not for use
// outside sock/platform.
#pragma once

#include "SocketAddress.h"

#include <sys/socket.h>

namespace plat::detail {

// The system's family number for ours; -1 for a family we do not speak.
int SystemFamily(int family);
// Fills `out`; returns its length, or 0 when the family is not one we speak.
socklen_t ToSystem(const SocketAddress& address, sockaddr_storage& out);
// An address of another family gives one without a family.
SocketAddress FromSystem(const sockaddr* address);

} // namespace plat::detail
