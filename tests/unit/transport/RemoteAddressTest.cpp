#include "transport/RemoteAddress.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace quarn {
namespace {

using Entry = RemoteAddress::InterfaceAddress;

Entry v4(const std::string& name, const std::string& text, bool up = true)
{
    std::array<std::uint8_t, 4> bytes{};
    // inet_pton gives 1 only for a well-formed address, so a slip in the table fails here with its
    // text and not only as a puzzling mismatch later.
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), bytes.data()), 1) << text;
    return Entry::ipv4(name, up, bytes);
}

Entry v6(const std::string& name, const std::string& text, bool up = true)
{
    std::array<std::uint8_t, 16> bytes{};
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), bytes.data()), 1) << text;
    return Entry::ipv6(name, up, bytes);
}

TEST(RemoteAddress, SelectsAndOrdersOverlayAndTunnelAddresses)
{
    struct Case {
        std::string name;
        std::vector<Entry> interfaces;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {"mesh address before a tunnel address",
         {v4("wg0", "10.8.0.2"), v4("utun4", "100.101.102.103")},
         {"100.101.102.103", "10.8.0.2"}},
        {"shared address space on an ordinary interface",
         {v4("en0", "192.168.1.20"), v4("en0", "100.64.0.1")},
         {"100.64.0.1"}},
        {"just outside the shared address space",
         {v4("en0", "100.128.0.1"), v4("tun0", "100.128.0.1")},
         {"100.128.0.1"}},
        {"top of the shared address space", {v4("en0", "100.127.255.255")}, {"100.127.255.255"}},
        {"link-local addresses never; unique-local IPv6 after every IPv4",
         {v4("utun1", "169.254.1.1"), v6("utun1", "fe80::1"), v6("utun1", "fd00::1"), v4("ppp0", "10.0.0.5")},
         {"10.0.0.5", "fd00::1"}},
        {"fe80::/10 covers febf", {v6("utun1", "febf::1"), v6("utun1", "fec0::1")}, {"fec0::1"}},
        {"an interface that is down contributes nothing",
         {v4("utun2", "100.64.5.5", false), v4("utun3", "10.1.1.1", false)},
         {}},
        {"duplicates keep their first place after sorting",
         {v4("tap0", "10.9.9.9"), v4("zt0", "100.70.0.1"), v4("ham0", "10.9.9.9"), v4("en1", "100.70.0.1")},
         {"100.70.0.1", "10.9.9.9"}},
        {"equal keys keep the system's order",
         {v6("ipsec0", "2001:db8::2"), v4("feth1", "10.2.0.1"), v6("tun9", "2001:db8::1"), v4("utun0", "10.1.0.1")},
         {"10.2.0.1", "10.1.0.1", "2001:db8::2", "2001:db8::1"}},
        {"prefixes are case-sensitive and IPv6 needs a tunnel",
         {v4("WG0", "10.3.0.1"), v6("en0", "fd00::2"), v4("eth0", "10.4.0.1")},
         {}},
        {"entries without an address or of another family are skipped",
         {Entry{"utun0", true, Entry::Family::none, {}}, Entry{"utun0", true, Entry::Family::other, {}}},
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoteAddress::all(c.interfaces), c.expected) << c.name;
}

TEST(RemoteAddress, SystemListIsReadable)
{
    auto interfaces = RemoteAddress::systemInterfaces();
    // The loop below dereferences the result, so a failed read has to end the test here.
    ASSERT_TRUE(interfaces);
    bool sawLoopback = false;
    for (const Entry& entry : *interfaces) {
        if (entry.family == Entry::Family::ipv4 && entry.bytes[0] == 127) sawLoopback = entry.up;
    }
    EXPECT_TRUE(sawLoopback);
}

}  // namespace
}  // namespace quarn
