#pragma once

#include <cstdint>

namespace quarn::bench {

// A raw TCP connection to 127.0.0.1 at `port`, connecting without waiting (non-blocking);
// -1 when no socket can be had. With `resetOnClose` closing it sends a reset, so that neither
// side keeps it in TIME_WAIT and the ports last through tens of thousands of connections.
// `from` is the loopback address it comes from (another host, as the server sees it), in host
// byte order; the system's choice when 0.
int openLoopbackSocket(std::uint16_t port, bool resetOnClose, std::uint32_t from = 0);

}  // namespace quarn::bench
