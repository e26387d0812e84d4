#pragma once

#include "base/Bytes.hpp"
#include "transport/link/SymmetricKey.hpp"

#include <string>

namespace quarn {

// The outcome of a finished handshake, handed to the link's owner.
struct SecureResult {
    Bytes peerKey;            // the peer's Ed25519 identity key, raw 32 bytes
    std::string code;         // the verification code, "012 345"
    SymmetricKey sendKey;     // seals what this end sends
    SymmetricKey receiveKey;  // opens what this end receives
};

}  // namespace quarn
