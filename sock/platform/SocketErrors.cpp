/*
 * Maps errno values to Windows Sockets numbers and packs a lookup's result into one flat buffer.
 * WriteHostEntry first works out how many addresses fit, then lays each part directly behind the
 * one before it. The entry's pointers lead into that same buffer, so nothing needs freeing
 * separately, but a copy made elsewhere would still point into the old block.
 */
#include "SocketErrors.h"

#include "Sockets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat::detail {

int TranslateErrno(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case ENFILE: return 10024;
    // EWOULDBLOCK is the same number on Linux, so it needs no case of its own.
    case EAGAIN: return WsaEWouldBlock;
    case EINPROGRESS: return WsaEWouldBlock; // a non-blocking connect under way
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10054; // writing to a connection the peer has dropped
    case ENOBUFS: return 10055;
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return WsaENotConn;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return WsaEConnRefused;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    // The offset keeps these clear of the 10000 range and the errno recoverable: 5 becomes 20005.
    default:
        // Outside the table: the component reports "Unknown Error No. " with this number.
        return 20000 + error;
    }
}

bool WriteHostEntry(const std::string& name, const std::vector<SocketAddress>& addresses,
                    char* buffer, int bufferLength) {
    // Layout: the entry, the address pointer list (null-terminated), the alias list (empty),
    // the addresses, then the name.
    constexpr std::size_t perAddress = sizeof(char*) + sizeof(SocketAddress);
    // The two pointers are the null that ends the address list and the null that is the whole
    // alias list; the 1 is for the name's terminator.
    const std::size_t fixed = sizeof(HostEntry) + 2 * sizeof(char*) + name.size() + 1;
    // The sign is tested before the cast, which would turn a negative length into a huge one.
    // Passing this test also means the subtraction below cannot wrap and count is at least 1.
    if (buffer == nullptr || bufferLength < 0 || addresses.empty() ||
        fixed + perAddress > std::size_t(bufferLength))
        return false;
    // With 8-byte pointers an address costs 32 bytes, 8 in the list and 24 of data. If 140 bytes
    // are left after the fixed part, 4 addresses fit and the rest are dropped.
    const std::size_t count =
        std::min(addresses.size(), (std::size_t(bufferLength) - fixed) / perAddress);
    auto* entry = reinterpret_cast<HostEntry*>(buffer);
    auto* list = reinterpret_cast<char**>(buffer + sizeof(HostEntry));
    auto* aliases = list + count + 1;
    // The pointer arrays come before the data and the name, so the name's odd length cannot upset
    // their alignment.
    char* data = reinterpret_cast<char*>(aliases + 1);
    for (std::size_t i = 0; i < count; ++i) {
        SocketAddress address = addresses[i];
        address.port = 0;
        std::memcpy(data + i * sizeof(SocketAddress), &address, sizeof address);
        list[i] = data + i * sizeof(SocketAddress);
    }
    list[count] = nullptr;
    aliases[0] = nullptr;
    char* text = data + count * sizeof(SocketAddress);
    std::memcpy(text, name.c_str(), name.size() + 1);
    entry->name = text;
    entry->aliases = aliases;
    entry->addressType = AfUnspec; // the list may hold both families
    // Each item is a whole SocketAddress, not a bare 4 or 16 byte address, so a reader must copy
    // it as one and take the family from it.
    entry->addressLength = std::int16_t(sizeof(SocketAddress));
    entry->addressList = list;
    return true;
}

} // namespace plat::detail
