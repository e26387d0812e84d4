#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// This machine's addresses on VPNs and overlay networks, where a phone outside the local
// network can still reach the listener: every address in 100.64.0.0/10 (the shared address
// space overlay networks use), then other IPv4 addresses on tunnel interfaces, then IPv6
// addresses on tunnel interfaces; link-local addresses never. Best first, no duplicates.
// Stateless, callable from any thread; computed afresh on every call.
namespace RemoteAddress {

// One entry of the system's interface list.
struct InterfaceAddress {
    enum class Family { none, ipv4, ipv6, other };

    std::string name;
    bool up = false;
    Family family = Family::none;
    std::array<std::uint8_t, 16> bytes{};  // network byte order; IPv4 uses the first 4

    static InterfaceAddress ipv4(std::string name, bool up, std::array<std::uint8_t, 4> address);
    static InterfaceAddress ipv6(std::string name, bool up, std::array<std::uint8_t, 16> address);
};

// The system's interfaces (getifaddrs), in its order; none when they cannot be listed.
std::optional<std::vector<InterfaceAddress>> systemInterfaces();

// The addresses as text, best first; empty when there are none or the list cannot be read.
std::vector<std::string> all();
std::vector<std::string> all(const std::vector<InterfaceAddress>& interfaces);

}  // namespace RemoteAddress

}  // namespace quarn
