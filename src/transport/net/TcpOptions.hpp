#pragma once

namespace quarn {

// Socket options of a TCP connection. A keep-alive or user-timeout setting of 0 leaves the
// system's value.
struct TcpOptions {
    bool noDelay = false;
    bool keepAlive = false;
    int keepAliveIdleSeconds = 0;
    int keepAliveIntervalSeconds = 0;
    int keepAliveCount = 0;
    // How long sent data may wait for its acknowledgement before the connection is given up.
    // Keep-alive probes are not sent while data waits, so without it only the retransmission
    // limit (many minutes) ends a connection whose peer has vanished in the middle of a send.
    int userTimeoutMilliseconds = 0;

    bool operator==(const TcpOptions&) const = default;
};

}  // namespace quarn
