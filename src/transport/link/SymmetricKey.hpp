#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <span>

namespace quarn {

// A 256-bit key for AES-256-GCM. Its bytes are wiped when the key goes.
struct SymmetricKey {
    static constexpr std::size_t kSize = 32;

    std::array<std::uint8_t, kSize> bytes{};

    SymmetricKey() = default;
    explicit SymmetricKey(std::span<const std::uint8_t, kSize> raw)
    {
        std::copy(raw.begin(), raw.end(), bytes.begin());
    }
    SymmetricKey(const SymmetricKey&) = default;
    SymmetricKey& operator=(const SymmetricKey&) = default;
    ~SymmetricKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

    bool operator==(const SymmetricKey& other) const
    {
        return CRYPTO_memcmp(bytes.data(), other.bytes.data(), kSize) == 0;
    }
};

}  // namespace quarn
