// A socket address as a value, IPv4 or IPv6: family, port, address and, for IPv6, the scope
// (the interface of a link-local address). The sockets of this folder take and give it, so the
// layers above handle either family the same way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace plat {

constexpr int AfUnspec = 0;
constexpr int AfInet = 2;
constexpr int AfInet6 = 23;

struct SocketAddress {
    std::uint16_t family = AfUnspec;
    std::uint16_t port = 0;                // network byte order
    std::uint32_t scope = 0;               // IPv6 interface index; 0 for IPv4 and global ones
    std::array<unsigned char, 16> bytes{}; // network byte order; IPv4 uses the first 4

    // An IPv4 address (network byte order) and port (host byte order).
    static SocketAddress Ipv4(std::uint32_t address, std::uint16_t hostPort = 0);
    // The any-address of a family (0.0.0.0 or ::) with a port in host byte order.
    static SocketAddress Any(int family, std::uint16_t hostPort = 0);

    // The IPv4 address in network byte order; 0 for another family.
    std::uint32_t Ipv4Address() const;
    std::uint16_t HostPort() const;
    void SetHostPort(std::uint16_t hostPort);
    // No family, 0.0.0.0 or ::: nothing to connect to.
    bool IsUnspecified() const;
    // The same host: family, address and scope; the port does not count.
    bool SameHost(const SocketAddress& other) const;
    // The usual text: dotted for IPv4, the compressed form for IPv6 ("::1", "fe80::1%eth0");
    // empty without a family.
    std::string Text() const;
};

// The address that `text` spells: dotted IPv4 as the classic parse reads it, or IPv6 with or
// without brackets ("::1", "[::1]", "fe80::1%eth0"). Nothing for a name or anything else.
std::optional<SocketAddress> ParseAddress(const std::string& text);

} // namespace plat
