#pragma once

#include "base/Bytes.hpp"
#include "transport/link/CryptoError.hpp"
#include "transport/link/Ed25519Key.hpp"
#include "transport/link/SecureWireError.hpp"

#include <initializer_list>
#include <span>
#include <string_view>

namespace quarn::HandshakeParts {

// Byte layout of the handshake messages, shared by both roles.
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kVersionOffset = 4;
inline constexpr std::size_t kM1EphemeralOffset = 5;
inline constexpr std::size_t kM1IdentityOffset = 37;
inline constexpr std::size_t kM1CommitmentOffset = 69;
inline constexpr std::size_t kM2EphemeralOffset = 0;
inline constexpr std::size_t kM2IdentityOffset = 32;
inline constexpr std::size_t kM2SignatureOffset = 80;
inline constexpr std::size_t kM3SignatureOffset = 16;
inline constexpr std::size_t kKeySize = 32;

// The parts joined into one byte string.
Bytes join(std::initializer_list<std::span<const std::uint8_t>> parts);

std::span<const std::uint8_t> bytes(std::string_view text);

// Runs `step` on a key the peer sent. A key the cryptography library refuses is the peer's fault,
// told as `badKey` rather than in the library's own words.
template <class Step>
decltype(auto) withPeerKey(Step&& step)
{
    try {
        return step();
    } catch (const CryptoError&) {
        throw SecureWireError(SecureWireError::Case::badKey);
    }
}

}  // namespace quarn::HandshakeParts
