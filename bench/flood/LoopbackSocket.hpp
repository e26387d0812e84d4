#pragma once

#include <cstdint>
#include <string>

namespace quarn::bench {

// A raw TCP connection to this machine at `port`, connecting without waiting (non-blocking);
// -1 when no socket can be had. With `resetOnClose` closing it sends a reset, so that neither
// side keeps it in TIME_WAIT and the ports last through tens of thousands of connections.
// `from` is the numeric address it comes from (another host, as the server sees it): an address
// of 127.0.0.0/8 goes to 127.0.0.1, an IPv6 address of this machine to ::1; empty: from and to
// 127.0.0.1.
int openLoopbackSocket(std::uint16_t port, bool resetOnClose, const std::string& from = {});

}  // namespace quarn::bench
