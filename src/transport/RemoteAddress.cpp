/*
 * Turns the system's interface list into address texts ordered by how they are to be tried.
 * `systemInterfaces` copies the list into plain entries, `classify` drops an entry or gives it a
 * sort key and text, and `all` sorts by key and removes repeats. The overload taking a list makes
 * no system call for interfaces, so selection and order depend only on its argument. No state is
 * kept between calls.
 */
#include "transport/RemoteAddress.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

namespace quarn::RemoteAddress {

namespace {

// Interface-name prefixes that mark a tunnel (VPN clients, overlay and mesh networks).
constexpr std::array<std::string_view, 9> tunnelPrefixes{"utun", "ipsec", "ppp", "feth", "zt",
                                                         "tun",  "tap",   "wg",  "ham"};

// Sort keys: overlay addresses first, then tunnel IPv4, then tunnel IPv6.
constexpr int kSharedAddressSpace = 0;
constexpr int kTunnelIpv4 = 1;
constexpr int kTunnelIpv6 = 2;

constexpr std::uint32_t kSharedSpaceNetwork = 0x64400000;  // 100.64.0.0/10
constexpr std::uint32_t kSharedSpaceMask = 0xFFC00000;
constexpr std::uint32_t kLinkLocalNetwork = 0xA9FE0000;  // 169.254.0.0/16
constexpr std::uint32_t kLinkLocalMask = 0xFFFF0000;

// Only the start of the name counts, so "utun4" and "wg0" match while "en0" does not.
bool isTunnel(std::string_view name)
{
    return std::any_of(tunnelPrefixes.begin(), tunnelPrefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::optional<std::string> ipv6Text(const std::array<std::uint8_t, 16>& bytes)
{
    in6_addr address;
    std::memcpy(&address, bytes.data(), sizeof address);
    char text[INET6_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET6, &address, text, sizeof text)) return std::nullopt;
    return std::string(text);
}

std::string ipv4Text(std::uint32_t hostOrder)
{
    return std::to_string(hostOrder >> 24) + "." + std::to_string((hostOrder >> 16) & 0xFF) + "." +
           std::to_string((hostOrder >> 8) & 0xFF) + "." + std::to_string(hostOrder & 0xFF);
}

// The sort key and text of one entry, or none when it is not a remote address.
std::optional<std::pair<int, std::string>> classify(const InterfaceAddress& entry)
{
    if (!entry.up) return std::nullopt;
    bool tunnel = isTunnel(entry.name);
    switch (entry.family) {
    case InterfaceAddress::Family::ipv6: {
        // Masking the second byte with 0xC0 accepts 0x80 to 0xBF, so febf:: is still link-local
        // and fec0:: is not.
        bool linkLocal = entry.bytes[0] == 0xFE && (entry.bytes[1] & 0xC0) == 0x80;  // fe80::/10
        if (!tunnel || linkLocal) return std::nullopt;
        auto text = ipv6Text(entry.bytes);
        if (!text) return std::nullopt;
        return std::pair{kTunnelIpv6, *text};
    }
    case InterfaceAddress::Family::ipv4: {
        // Each shifted byte is widened to unsigned first; as a plain int, a first octet of 128 or
        // more shifted by 24 would not fit.
        std::uint32_t address = (std::uint32_t{entry.bytes[0]} << 24) | (std::uint32_t{entry.bytes[1]} << 16) |
                                (std::uint32_t{entry.bytes[2]} << 8) | entry.bytes[3];
        // Tested before the tunnel check, so such an address counts on an ordinary interface like
        // "en0" too, and on a tunnel it gets the better key.
        if ((address & kSharedSpaceMask) == kSharedSpaceNetwork)
            return std::pair{kSharedAddressSpace, ipv4Text(address)};
        if ((address & kLinkLocalMask) == kLinkLocalNetwork || !tunnel) return std::nullopt;
        return std::pair{kTunnelIpv4, ipv4Text(address)};
    }
    default: return std::nullopt;
    }
}

}  // namespace

InterfaceAddress InterfaceAddress::ipv4(std::string name, bool up, std::array<std::uint8_t, 4> address)
{
    InterfaceAddress entry{std::move(name), up, Family::ipv4, {}};
    std::copy(address.begin(), address.end(), entry.bytes.begin());
    return entry;
}

InterfaceAddress InterfaceAddress::ipv6(std::string name, bool up, std::array<std::uint8_t, 16> address)
{
    return InterfaceAddress{std::move(name), up, Family::ipv6, address};
}

std::optional<std::vector<InterfaceAddress>> systemInterfaces()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    // Frees the list on every way out, exceptions included; the entries below copy what they need
    // because the items die with it.
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);

    std::vector<InterfaceAddress> entries;
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        InterfaceAddress entry;
        entry.name = item->ifa_name ? item->ifa_name : "";
        entry.up = (item->ifa_flags & IFF_UP) != 0;
        // An item may have no address, so this must come before `sa_family` is read.
        if (!item->ifa_addr) {
            entry.family = InterfaceAddress::Family::none;
        } else if (item->ifa_addr->sa_family == AF_INET) {
            entry.family = InterfaceAddress::Family::ipv4;
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
            // The socket address already holds network byte order, so the bytes are copied
            // unswapped.
            std::memcpy(entry.bytes.data(), &v4->sin_addr, 4);
        } else if (item->ifa_addr->sa_family == AF_INET6) {
            entry.family = InterfaceAddress::Family::ipv6;
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(item->ifa_addr);
            std::memcpy(entry.bytes.data(), &v6->sin6_addr, 16);
        } else {
            entry.family = InterfaceAddress::Family::other;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> all()
{
    auto interfaces = systemInterfaces();
    // A failed listing looks the same to the caller as having no remote address.
    return interfaces ? all(*interfaces) : std::vector<std::string>{};
}

std::vector<std::string> all(const std::vector<InterfaceAddress>& interfaces)
{
    std::vector<std::pair<int, std::string>> found;
    for (const InterfaceAddress& entry : interfaces) {
        if (auto keyed = classify(entry)) found.push_back(std::move(*keyed));
    }
    // Stable, so addresses with equal keys stay in the order of the input.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::string> texts;
    std::set<std::string> seen;
    for (auto& [key, text] : found) {
        // The set keeps its own copy, so the text can be moved out afterwards; a repeated address
        // keeps its first position.
        if (seen.insert(text).second) texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace quarn::RemoteAddress
