#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sockaddr;

namespace quarn {

// A host and port of a network peer. IPv4 addresses that arrive mapped into IPv6
// (::ffff:127.0.0.1) are given in their IPv4 form, so a loopback peer always reads "127.…" or "::1".
struct Endpoint {
    std::string host;  // numeric: "127.0.0.1", "::1", "fe80::1%eth0"
    std::uint16_t port = 0;

    // "127.0.0.1:47821", "[::1]:47821"
    std::string text() const;

    // The endpoint of an IPv4 or IPv6 socket address; nothing for other families.
    static std::optional<Endpoint> of(const sockaddr* address);

    bool operator==(const Endpoint&) const = default;
};

}  // namespace quarn
