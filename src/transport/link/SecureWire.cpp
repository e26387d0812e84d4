/*
 * Builds the byte-level pieces the handshake and records share: random bytes, length-prefixed
 * records, direction keys and the verification code. Keys and code both come from the transcript,
 * so two ends holding the same transcript and shared secret derive the same values.
 */
#include "transport/link/SecureWire.hpp"

#include "transport/link/CryptoError.hpp"
#include "transport/link/HandshakeParts.hpp"
#include "transport/link/Hkdf.hpp"
#include "transport/link/Sha256.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

namespace quarn::SecureWire {

namespace {

constexpr std::uint32_t kCodeModulus = 1'000'000;

}  // namespace

Bytes random(std::size_t count)
{
    Bytes bytes(count);
    // A count of zero skips the generator and gives an empty buffer.
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw CryptoError("secure random");
    return bytes;
}

void writeHeader(std::uint8_t* into, std::uint32_t length)
{
    // Most significant byte first: a length of 300 is written as 0, 0, 1, 44.
    into[0] = static_cast<std::uint8_t>(length >> 24);
    into[1] = static_cast<std::uint8_t>(length >> 16);
    into[2] = static_cast<std::uint8_t>(length >> 8);
    into[3] = static_cast<std::uint8_t>(length);
}

Bytes record(std::span<const std::uint8_t> body)
{
    Bytes bytes(kRecordHeaderSize + body.size());
    writeHeader(bytes.data(), static_cast<std::uint32_t>(body.size()));
    // An empty span may hold a null pointer, which memcpy must not be given.
    if (!body.empty()) std::memcpy(bytes.data() + kRecordHeaderSize, body.data(), body.size());
    return bytes;
}

DirectionKeys keys(std::span<const std::uint8_t> sharedSecret, std::span<const std::uint8_t> transcript)
{
    Sha256::Digest salt = Sha256::hash(transcript);
    return {Hkdf::sha256(sharedSecret, salt, HandshakeParts::bytes(kClientToServerLabel)),
            Hkdf::sha256(sharedSecret, salt, HandshakeParts::bytes(kServerToClientLabel))};
}

std::string code(std::span<const std::uint8_t> transcript)
{
    Sha256::Digest h = Sha256::hash({HandshakeParts::bytes(kCodeLabel), transcript});
    std::uint32_t v = (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
    char digits[8];
    // Zero padding keeps six digits for the split below: 1,000,001 leaves 1, printed as "000001"
    // and returned as "000 001".
    std::snprintf(digits, sizeof digits, "%06u", v % kCodeModulus);
    return std::string(digits, 3) + " " + std::string(digits + 3, 3);
}

}  // namespace quarn::SecureWire
