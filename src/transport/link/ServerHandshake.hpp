#pragma once

#include "base/Bytes.hpp"
#include "transport/link/Ed25519Key.hpp"
#include "transport/link/SecureResult.hpp"
#include "transport/link/X25519Key.hpp"

#include <optional>
#include <span>

namespace quarn {

// The server's side of the three-message handshake: takes m1, answers m2, takes m3.
// Every refusal throws SecureWireError (`badKey` for a key the library refuses); CryptoError
// only when the key library fails on its own. Nothing is answered to a bad message. Used on its link's queue only.
class ServerHandshake {
public:
    static constexpr std::size_t kM1Size = 101;
    static constexpr std::size_t kM2Size = 144;
    static constexpr std::size_t kM3Size = 80;
    static constexpr std::size_t kNonceSize = 16;

    // A fresh ephemeral key and server nonce; `identity` signs m2.
    explicit ServerHandshake(Ed25519PrivateKey identity);
    // A given ephemeral key and nonce instead of fresh ones, for fixed test vectors.
    ServerHandshake(Ed25519PrivateKey identity, X25519PrivateKey ephemeral, Bytes nonce);

    // Checks m1 (its size, magic and version, and that both of its keys are usable, so a bad
    // key is refused at once) and answers m2.

    Bytes receiveM1(std::span<const std::uint8_t> m1);
    SecureResult receiveM3(std::span<const std::uint8_t> m3);

private:
    Ed25519PrivateKey identity_;
    X25519PrivateKey ephemeral_;
    Bytes nonce_;
    Bytes m1_;
    Bytes m2_;
    Bytes peerKeyData_;
    // X25519 of our ephemeral key and the client's, worked out as soon as m1 arrives; present
    // once m1 has been accepted.
    std::optional<Bytes> sharedSecret_;
    Bytes commitment_;
};

}  // namespace quarn
