#pragma once

#include "base/Bytes.hpp"

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <span>

namespace quarn {

// A peer's X25519 public key in its raw 32-byte form.
class X25519PublicKey {
public:
    static constexpr std::size_t kSize = 32;

    // Throws CryptoError when the bytes are not a key (wrong length).
    explicit X25519PublicKey(std::span<const std::uint8_t> raw);

    EVP_PKEY* get() const { return key_.get(); }

private:
    std::shared_ptr<EVP_PKEY> key_;
};

// An ephemeral X25519 private key, made fresh for one handshake.
class X25519PrivateKey {
public:
    // A new random key.
    X25519PrivateKey();

    // The key of a given 32-byte private value (fixed test vectors); throws CryptoError for
    // anything else.
    static X25519PrivateKey fromRaw(std::span<const std::uint8_t> raw);

    Bytes publicKey() const;  // 32 bytes

    // X25519 with the peer's key. Throws CryptoError for a result of all zeros (a low-order key).
    Bytes sharedSecret(const X25519PublicKey& peer) const;

private:
    explicit X25519PrivateKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}

    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace quarn
