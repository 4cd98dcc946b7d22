// Family-neutral addresses: the literal parse, texts, host comparison, the host entry that
// carries a lookup's addresses, and IPv6 sockets with their notifications.
#include "Application.h"
#include "Ipv6Loopback.h"
#include "SocketErrors.h"
#include "Sockets.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// `name` becomes part of the test's name, so it may hold only letters and digits. `shown` is not
// looked at when no address is expected.
struct ParseCase {
    const char* name;
    const char* text;
    int family; // AfUnspec: no address
    const char* shown;
};
// GoogleTest finds this by its name and argument type and shows the text of a failing case instead
// of the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseAddressTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseAddressTable, ReadsLiteralsOnly) {
    const ParseCase c = GetParam();
    const auto address = plat::ParseAddress(c.text);
    if (c.family == plat::AfUnspec) {
        // The message is evaluated only when the check fails, and then the address does have a
        // value.
        EXPECT_FALSE(address.has_value()) << address->Text();
        return;
    }
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->family, c.family);
    EXPECT_EQ(address->Text(), c.shown);
    EXPECT_EQ(address->HostPort(), 0);
}

// Texts come back in the canonical form: lower case, with the longest run of zero groups
// shortened. In "2001:db8::a:0:0:1" the "::" stands for two groups, as many as the later "0:0",
// and the first run is the one shortened. Brackets are accepted only as one complete pair around
// an IPv6 address, and a mapped IPv4 address stays in the IPv6 family.
INSTANTIATE_TEST_SUITE_P(
    Literals, ParseAddressTable,
    ::testing::Values(
        ParseCase{"Dotted", "127.0.0.1", plat::AfInet, "127.0.0.1"},
        ParseCase{"ShortDotted", "127.1", plat::AfInet, "127.0.0.1"}, // the classic short form
        ParseCase{"Loopback6", "::1", plat::AfInet6, "::1"},
        ParseCase{"Bracketed", "[::1]", plat::AfInet6, "::1"},
        ParseCase{"UpperCaseLong", "2001:DB8:0:0:0:0:0:1", plat::AfInet6, "2001:db8::1"},
        ParseCase{"BracketedLong", "[2001:db8::a:0:0:1]", plat::AfInet6, "2001:db8::a:0:0:1"},
        ParseCase{"MappedIpv4", "::ffff:10.1.2.3", plat::AfInet6, "::ffff:10.1.2.3"},
        ParseCase{"Any6", "::", plat::AfInet6, "::"},
        ParseCase{"Name", "localhost", plat::AfUnspec, ""},
        ParseCase{"OpenBracketOnly", "[::1", plat::AfUnspec, ""},
        ParseCase{"CloseBracketOnly", "::1]", plat::AfUnspec, ""},
        ParseCase{"DoubleBrackets", "[[::1]]", plat::AfUnspec, ""},
        ParseCase{"BracketedIpv4", "[127.0.0.1]", plat::AfUnspec, ""},
        ParseCase{"EmptyBrackets", "[]", plat::AfUnspec, ""},
        ParseCase{"NineGroups", "1:2:3:4:5:6:7:8:9", plat::AfUnspec, ""},
        ParseCase{"Empty", "", plat::AfUnspec, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketAddress, ScopeOfALinkLocalAddressIsKeptAndShown) {
    const auto address = plat::ParseAddress("fe80::1%1");
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->scope, 1u);
    // The scope is parsed from a number but shown as the interface's name, which differs between
    // machines, so the expected name is asked from the system. The last check reads that name back
    // into the number.
    char name[IF_NAMESIZE] = {};
    ASSERT_NE(::if_indextoname(1, name), nullptr);
    EXPECT_EQ(address->Text(), std::string("fe80::1%") + name);
    EXPECT_EQ(plat::ParseAddress("[" + address->Text() + "]")->scope, 1u);
}

TEST(SocketAddress, SameHostComparesFamilyAddressAndScopeButNotThePort) {
    // Overwrites the scope that the text gave, so each case sets it explicitly.
    auto at = [](const char* text, std::uint16_t port, std::uint32_t scope = 0) {
        plat::SocketAddress a = plat::ParseAddress(text).value();
        a.SetHostPort(port);
        a.scope = scope;
        return a;
    };
    EXPECT_TRUE(at("::1", 21).SameHost(at("[::1]", 40000)));
    EXPECT_TRUE(at("127.0.0.1", 21).SameHost(at("127.0.0.1", 20)));
    EXPECT_FALSE(at("::1", 21).SameHost(at("::2", 21)));
    // The mapped form and the plain IPv4 address are different hosts here, although they reach the
    // same machine.
    EXPECT_FALSE(at("::ffff:127.0.0.1", 21).SameHost(at("127.0.0.1", 21)));
    EXPECT_FALSE(at("fe80::1", 21, 1).SameHost(at("fe80::1", 21, 2)));
    // An address without a family matches nothing, not even another empty one.
    EXPECT_FALSE(plat::SocketAddress{}.SameHost(plat::SocketAddress{}));
    EXPECT_TRUE(plat::SocketAddress::Any(plat::AfInet6).IsUnspecified());
    EXPECT_TRUE(plat::ParseAddress("0.0.0.0")->IsUnspecified());
    EXPECT_FALSE(plat::ParseAddress("::1")->IsUnspecified());
}

TEST(HostEntry, HoldsBothFamiliesInOrderAndLeavesOutWhatDoesNotFit) {
    std::vector<plat::SocketAddress> addresses;
    // Even numbers give IPv6 and odd ones IPv4, so a lost or reordered address shows at once. A
    // hundred cannot fit: 16 bytes of IPv6 address and an 8-byte pointer for each would already
    // take 2400 of the 1024 bytes.
    for (int i = 0; i < 100; ++i)
        addresses.push_back(i % 2 ? plat::ParseAddress("10.0.0." + std::to_string(i)).value()
                                  : plat::ParseAddress("2001:db8::" + std::to_string(i)).value());
    // Aligned because its start is read as a struct that contains pointers.
    alignas(8) char buffer[1024];
    ASSERT_TRUE(plat::detail::WriteHostEntry("many.example", addresses, buffer, sizeof buffer));
    const auto* entry = reinterpret_cast<const plat::HostEntry*>(buffer);
    EXPECT_STREQ(entry->name, "many.example");
    std::size_t count = 0;
    // A null pointer ends the list. Each entry is a complete SocketAddress, copied out with memcpy
    // so that its alignment in the buffer does not matter.
    for (; entry->addressList[count] != nullptr; ++count) {
        plat::SocketAddress a;
        std::memcpy(&a, entry->addressList[count], sizeof a);
        ASSERT_EQ(a.Text(), addresses[count].Text());
    }
    EXPECT_GT(count, 10u);
    EXPECT_LT(count, 100u);

    EXPECT_FALSE(plat::detail::WriteHostEntry("none.example", {}, buffer, sizeof buffer));
    // The name and its terminator take 1021 bytes, and the 3 left over hold no address, so the
    // call must fail.
    EXPECT_FALSE(
        plat::detail::WriteHostEntry(std::string(1020, 'x'), addresses, buffer, sizeof buffer));
}

// At namespace scope because the window procedure is a plain function; the test clears it before
// use.
std::vector<plat::LParam> connectEvents;

plat::LResult ConnectRecorder(plat::WindowHandle, unsigned message, plat::WParam,
                              plat::LParam lParam) {
    if (message == 1125)
        connectEvents.push_back(lParam);
    return 0;
}

TEST(Ipv6Socket, RenewedSocketKeepsItsHandleAndNotificationsAndConnectsToIpv6) {
    SKIP_WITHOUT_IPV6_LOOPBACK();
    if (!plat::IsWindowClassRegistered("Ipv6SocketTestClass")) {
        ASSERT_TRUE(plat::RegisterWindowClass("Ipv6SocketTestClass", ConnectRecorder));
    }
    const plat::WindowHandle window = plat::CreateHiddenWindow("Ipv6SocketTestClass");
    connectEvents.clear();

    const int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks one, and getsockname writes it back into `at` in
    // network order.
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    at.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);

    // Opened for IPv4 and registered for notifications before it is renewed for IPv6. `s` is not
    // registered again afterwards, so the connect event below can only arrive if RenewSocket
    // carried the registration over.
    const plat::SocketId s = plat::OpenSocket(plat::AfInet, plat::SockStream, 0);
    ASSERT_EQ(plat::AsyncSelect(s, window, 1125, plat::FdConnect | plat::FdClose), 0);
    EXPECT_EQ(plat::SocketFamily(s), plat::AfInet);
    ASSERT_EQ(plat::RenewSocket(s, plat::AfInet6), 0);
    EXPECT_EQ(plat::SocketFamily(s), plat::AfInet6);

    plat::SocketAddress server = plat::ParseAddress("::1").value();
    // Both ports are in network order, so this is a plain copy; the comparison with HostPort below
    // needs ntohs.
    server.port = at.sin6_port;
    EXPECT_EQ(plat::Connect(s, server), plat::SocketError);
    EXPECT_EQ(plat::LastSocketError(), plat::WsaEWouldBlock);
    const auto end = std::chrono::steady_clock::now() + 3s;
    // Ends at the first event or after about three seconds, so a lost notification fails the size
    // check below instead of hanging the test.
    while (connectEvents.empty() && std::chrono::steady_clock::now() < end)
        Application->AwaitAndProcessMessages();
    ASSERT_EQ(connectEvents.size(), 1u);
    EXPECT_EQ(connectEvents[0], plat::FdConnect) << "the connect event, without an error";

    plat::SocketAddress local, peer;
    ASSERT_EQ(plat::GetSockName(s, local), 0);
    ASSERT_EQ(plat::GetPeerName(s, peer), 0);
    EXPECT_EQ(local.Text(), "::1");
    EXPECT_EQ(peer.Text(), "::1");
    EXPECT_EQ(peer.HostPort(), ntohs(at.sin6_port));
    plat::CloseSocket(s);
    ::close(listener);
    plat::DestroyWindow(window);
}

} // namespace
