/*
 * Converts addresses between one value type, their text and the system's structures. Port and
 * address bytes stay in network order, so the converters copy them unchanged and only HostPort and
 * SetHostPort swap. ParseAddress tries the dotted form first, then lets getaddrinfo read IPv6 and
 * takes its answer through FromSystem. The family codes are this namespace's own and can differ
 * from the system's, so they are mapped and never passed through.
 */
#include "SocketAddress.h"

#include "SystemAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

namespace plat {

SocketAddress SocketAddress::Ipv4(std::uint32_t address, std::uint16_t hostPort) {
    SocketAddress a;
    a.family = AfInet;
    std::memcpy(a.bytes.data(), &address, 4);
    a.SetHostPort(hostPort);
    return a;
}

SocketAddress SocketAddress::Any(int family, std::uint16_t hostPort) {
    SocketAddress a;
    // Every family but AfInet6, AfUnspec included, becomes IPv4. The bytes are already zero, which
    // is the any-address of both.
    a.family = std::uint16_t(family == AfInet6 ? AfInet6 : AfInet);
    a.SetHostPort(hostPort);
    return a;
}

std::uint32_t SocketAddress::Ipv4Address() const {
    std::uint32_t address = 0;
    if (family == AfInet)
        std::memcpy(&address, bytes.data(), 4);
    return address;
}

std::uint16_t SocketAddress::HostPort() const {
    return ntohs(port);
}

void SocketAddress::SetHostPort(std::uint16_t hostPort) {
    port = htons(hostPort);
}

bool SocketAddress::IsUnspecified() const {
    if (family != AfInet && family != AfInet6)
        return true;
    const std::size_t length = family == AfInet ? 4 : 16;
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

bool SocketAddress::SameHost(const SocketAddress& other) const {
    // Two addresses without a family do not count as the same host, although their fields match.
    if (family != other.family || (family != AfInet && family != AfInet6))
        return false;
    const std::size_t length = family == AfInet ? 4 : 16;
    // Link-local addresses repeat on each interface, so fe80::1 with scope 2 and fe80::1 with
    // scope 3 are different hosts.
    return std::memcmp(bytes.data(), other.bytes.data(), length) == 0 && scope == other.scope;
}

std::string SocketAddress::Text() const {
    char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {};
    if (family == AfInet) {
        ::inet_ntop(AF_INET, bytes.data(), text, sizeof text);
        return text;
    }
    if (family != AfInet6)
        return {};
    ::inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    std::string result = text;
    if (scope != 0) {
        char name[IF_NAMESIZE] = {};
        result += '%';
        // An interface without a name is written by number, so scope 7 gives "fe80::1%7", which
        // ParseAddress can read as well.
        result += ::if_indextoname(scope, name) ? std::string(name) : std::to_string(scope);
    }
    return result;
}

std::optional<SocketAddress> ParseAddress(const std::string& text) {
    // The parsers below stop at the first null character and would accept an address followed by a
    // null and other text.
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    // The classic dotted parse, with its octal, hexadecimal and short forms.
    const in_addr_t v4 = ::inet_addr(text.c_str());
    if (v4 != INADDR_NONE)
        return SocketAddress::Ipv4(v4);
    std::string inner = text;
    // The size test comes first because front() and back() need a text that is not empty.
    if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']')
        inner = inner.substr(1, inner.size() - 2);
    if (inner.find(':') == std::string::npos)
        return std::nullopt;
    // The system's numeric parse also reads a scope given by name or number.
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only: the call never turns into a name lookup that could block.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    if (::getaddrinfo(inner.c_str(), nullptr, &hints, &result) != 0 || result == nullptr)
        return std::nullopt;
    SocketAddress address = detail::FromSystem(result->ai_addr);
    ::freeaddrinfo(result);
    if (address.family != AfInet6)
        return std::nullopt;
    return address;
}

namespace detail {

int SystemFamily(int family) {
    switch (family) {
    case AfInet: return AF_INET;
    case AfInet6: return AF_INET6;
    default: return -1;
    }
}

socklen_t ToSystem(const SocketAddress& address, sockaddr_storage& out) {
    // Clearing first leaves the fields not set below, such as the IPv6 flow information, at zero.
    out = sockaddr_storage{};
    if (address.family == AfInet) {
        auto* s = reinterpret_cast<sockaddr_in*>(&out);
        s->sin_family = AF_INET;
        s->sin_port = address.port;
        std::memcpy(&s->sin_addr, address.bytes.data(), 4);
        return sizeof(sockaddr_in);
    }
    if (address.family == AfInet6) {
        auto* s = reinterpret_cast<sockaddr_in6*>(&out);
        s->sin6_family = AF_INET6;
        s->sin6_port = address.port;
        s->sin6_scope_id = address.scope;
        std::memcpy(&s->sin6_addr, address.bytes.data(), 16);
        return sizeof(sockaddr_in6);
    }
    // Length 0 marks an address with no family to hand to the system.
    return 0;
}

// A null pointer or a foreign family gives an address with AfUnspec, which the host lookup skips.
// The copy into a local structure avoids alignment trouble, but the caller's memory must hold the
// full structure of its family.
SocketAddress FromSystem(const sockaddr* address) {
    SocketAddress a;
    if (address == nullptr)
        return a;
    if (address->sa_family == AF_INET) {
        sockaddr_in s{};
        std::memcpy(&s, address, sizeof s);
        a.family = AfInet;
        a.port = s.sin_port;
        std::memcpy(a.bytes.data(), &s.sin_addr, 4);
    } else if (address->sa_family == AF_INET6) {
        sockaddr_in6 s{};
        std::memcpy(&s, address, sizeof s);
        a.family = AfInet6;
        a.port = s.sin6_port;
        a.scope = s.sin6_scope_id;
        std::memcpy(a.bytes.data(), &s.sin6_addr, 16);
    }
    return a;
}

} // namespace detail
} // namespace plat
