#pragma once

#include "base/Bytes.hpp"
#include "transport/link/SymmetricKey.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarn::SecureWire {

// "QRN1", the first bytes of the client's first handshake message.
inline constexpr std::array<std::uint8_t, 4> magic{'Q', 'R', 'N', '1'};
inline constexpr std::uint8_t kVersion = 1;

// The fixed strings both ends of the handshake must agree on (listed in docs/protocol.md).
inline constexpr std::string_view kServerSignatureContext = "quarn-m2-sig";  // 12 bytes, prefix of what m2 signs
inline constexpr std::string_view kClientSignatureContext = "quarn-m3-sig";  // 12 bytes, prefix of what m3 signs
inline constexpr std::string_view kClientToServerLabel = "quarn-c2s";        // 9 bytes, HKDF info
inline constexpr std::string_view kServerToClientLabel = "quarn-s2c";        // 9 bytes, HKDF info
inline constexpr std::string_view kCodeLabel = "quarn-code";                 // 10 bytes, prefix of the code's hash

static_assert(kServerSignatureContext.size() == 12 && kClientSignatureContext.size() == 12 &&
              kServerSignatureContext != kClientSignatureContext);
static_assert(kClientToServerLabel.size() == 9 && kServerToClientLabel.size() == 9 &&
              kClientToServerLabel != kServerToClientLabel);
static_assert(kCodeLabel.size() == 10);

inline constexpr std::size_t kRecordHeaderSize = 4;

// `count` bytes from the system's secure random generator; throws CryptoError if it fails.
Bytes random(std::size_t count);

// The record carrying `body`: its length as 4 bytes big-endian, then the body, in one buffer.
Bytes record(std::span<const std::uint8_t> body);

// Writes `length` as the 4-byte big-endian record header at `into`.
void writeHeader(std::uint8_t* into, std::uint32_t length);

struct DirectionKeys {
    SymmetricKey clientToServer;
    SymmetricKey serverToClient;
};

// The two direction keys: HKDF-SHA256 of the X25519 shared secret, salted with SHA-256 of the
// transcript, one per direction label.
DirectionKeys keys(std::span<const std::uint8_t> sharedSecret, std::span<const std::uint8_t> transcript);

// The six-digit verification code of a transcript, shown as "012 345".
std::string code(std::span<const std::uint8_t> transcript);

}  // namespace quarn::SecureWire
