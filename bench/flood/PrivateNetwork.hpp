#pragma once

#include <string>
#include <vector>

namespace quarn::bench {

// Moves this process, and every process it starts afterwards, into a network namespace of its
// own whose only interface is its loopback interface, up, with 127.0.0.0/8, ::1 and `addresses`
// (IPv6 addresses with their prefix length, "fd00:0:0:1::1/64"): crowds of IPv6 sources for the
// server, with no packet able to leave this machine. Call it before any thread starts; it needs
// root (CAP_SYS_ADMIN and CAP_NET_ADMIN) and the `ip` command. Throws std::runtime_error when
// the network cannot be had.
void enterPrivateNetwork(const std::vector<std::string>& addresses);

}  // namespace quarn::bench
