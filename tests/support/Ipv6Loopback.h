#pragma once
// Whether this machine has an IPv6 loopback (::1) to test on. Tests that need it skip with a
// message when it is missing, so that nothing else fails.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

inline bool HasIpv6Loopback() {
    static const bool available = [] {
        const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }();
    return available;
}

} // namespace testsupport

#define SKIP_WITHOUT_IPV6_LOOPBACK()                                                               \
    do {                                                                                           \
        if (!testsupport::HasIpv6Loopback())                                                       \
            GTEST_SKIP() << "this machine has no IPv6 loopback (::1): IPv6 test skipped";          \
    } while (0)
