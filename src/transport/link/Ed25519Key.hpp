#pragma once

#include "base/Bytes.hpp"

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace quarn {

// An Ed25519 public key in its raw 32-byte form.
class Ed25519PublicKey {
public:
    static constexpr std::size_t kSize = 32;

    // Throws CryptoError when the bytes are not a key: not 32 bytes, or not the encoding of a
    // point of the curve.
    explicit Ed25519PublicKey(std::span<const std::uint8_t> raw);

    // True when `signature` (64 bytes) is this key's signature over `message`.
    bool verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const;

private:
    std::shared_ptr<EVP_PKEY> key_;
};

// An Ed25519 private key: a long-term identity. Its raw form is the 32-byte seed.
class Ed25519PrivateKey {
public:
    static constexpr std::size_t kSize = 32;
    static constexpr std::size_t kSignatureSize = 64;

    // A new random key.
    Ed25519PrivateKey();

    // The key of a stored 32-byte seed; throws CryptoError for anything else.
    static Ed25519PrivateKey fromRaw(std::span<const std::uint8_t> raw);

    // The 32-byte seed. For the secret store only: never log or show it.
    Bytes rawRepresentation() const;
    Bytes publicKey() const;  // 32 bytes

    // Throws CryptoError when the library refuses to sign.
    std::array<std::uint8_t, kSignatureSize> sign(std::span<const std::uint8_t> message) const;

private:
    explicit Ed25519PrivateKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}

    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace quarn
