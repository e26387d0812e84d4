#pragma once

namespace quarn {

// Socket options of a TCP connection. A keep-alive setting of 0 leaves the system's value.
struct TcpOptions {
    bool noDelay = false;
    bool keepAlive = false;
    int keepAliveIdleSeconds = 0;
    int keepAliveIntervalSeconds = 0;
    int keepAliveCount = 0;

    bool operator==(const TcpOptions&) const = default;
};

}  // namespace quarn
