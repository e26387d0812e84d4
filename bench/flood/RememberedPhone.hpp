#pragma once

#include <cstdint>

namespace quarn::bench {

// The phone the server remembers, as its app behaves: it connects, says hello once its
// handshake has finished, and connects again when it is closed before the welcome.
struct Welcome {
    bool welcomed = false;
    double seconds = 0;  // from the first connect to the welcome, or to giving up
    int tries = 0;       // connections made
};

// Tries for at most `timeoutSeconds`; the welcomed connection is closed before it returns. Its
// first bytes go `firstBytesDelaySeconds` after each connection is made, as from a phone one
// Wi-Fi round trip away.
Welcome welcomeRememberedPhone(std::uint16_t port, double timeoutSeconds, double firstBytesDelaySeconds = 0);

}  // namespace quarn::bench
