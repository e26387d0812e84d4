/*
 * Converts a socket address into a host and port, and formats the pair as text. Families other
 * than IPv4 and IPv6 give no endpoint.
 */
#include "transport/net/Endpoint.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace quarn {

std::string Endpoint::text() const
{
    // A colon marks an IPv6 host; the brackets keep its colons apart from the one before the port.
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

std::optional<Endpoint> Endpoint::of(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {};
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        // Copying avoids reading through a cast pointer of another type or alignment.
        std::memcpy(&v4, address, sizeof v4);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return Endpoint{text, ntohs(v4.sin_port)};
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            in_addr v4;
            // The IPv4 address is the last 4 of the 16 bytes, so a mapped peer reads like a plain
            // IPv4 one.
            std::memcpy(&v4, v6.sin6_addr.s6_addr + 12, sizeof v4);
            ::inet_ntop(AF_INET, &v4, text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            char name[IF_NAMESIZE] = {};
            // Without a scope or an interface name, the address stands alone.
            if (v6.sin6_scope_id != 0 && ::if_indextoname(v6.sin6_scope_id, name)) {
                std::strncat(text, "%", sizeof text - std::strlen(text) - 1);
                std::strncat(text, name, sizeof text - std::strlen(text) - 1);
            }
        }
        return Endpoint{text, ntohs(v6.sin6_port)};
    }
    return std::nullopt;
}

}  // namespace quarn
