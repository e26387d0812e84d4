#pragma once

#include "base/Bytes.hpp"
#include "transport/link/Ed25519Key.hpp"
#include "transport/link/SecureResult.hpp"
#include "transport/link/X25519Key.hpp"

#include <span>

namespace quarn {

// The client's side of the handshake (the phone's): builds m1, takes m2, answers m3.
class ClientHandshake {
public:
    // A fresh ephemeral key and client nonce, and the m1 that commits to the nonce.
    explicit ClientHandshake(Ed25519PrivateKey identity);
    // A given ephemeral key and nonce instead of fresh ones, for fixed test vectors.
    ClientHandshake(Ed25519PrivateKey identity, X25519PrivateKey ephemeral, Bytes nonce);

    const Bytes& m1() const { return m1_; }

    struct Reply {
        Bytes m3;
        SecureResult result;
    };

    // Checks m2 and answers m3; throws SecureWireError (`badKey` for a key the library refuses),
    // or CryptoError when the key library fails on its own.
    Reply receive(std::span<const std::uint8_t> m2);

private:
    Ed25519PrivateKey identity_;
    X25519PrivateKey ephemeral_;
    Bytes nonce_;
    Bytes m1_;
};

}  // namespace quarn
