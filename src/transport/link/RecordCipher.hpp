#pragma once

#include "base/Bytes.hpp"
#include "transport/link/SymmetricKey.hpp"

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace quarn {

// AES-256-GCM over the records of one direction: 12-byte nonces of four zero bytes and the
// counter big-endian, 16-byte tags after the ciphertext, no associated data. Each successful
// seal or open uses the current counter and then advances it; a failed one leaves the counter
// where it was, so the owner may keep the cipher in place rather than work on a copy.
// Not thread-safe: one owner at a time (the link's send lock or its queue).
class RecordCipher {
public:
    static constexpr std::size_t kTagSize = 16;
    static constexpr std::size_t kNonceSize = 12;

    explicit RecordCipher(const SymmetricKey& key);
    RecordCipher(RecordCipher&&) noexcept;
    RecordCipher& operator=(RecordCipher&&) noexcept;
    ~RecordCipher();

    // Ciphertext then tag. Throws CryptoError when the library fails.
    Bytes seal(std::span<const std::uint8_t> plaintext);

    // The whole record of the sealed plaintext (header, ciphertext, tag), built in one buffer
    // with one pass over the plaintext.
    Bytes sealRecord(std::span<const std::uint8_t> plaintext);

    // The plaintext of a sealed body. Throws SecureWireError::decrypt when the body is shorter
    // than a tag or fails authentication.
    Bytes open(std::span<const std::uint8_t> sealed);

    std::uint64_t counter() const { return counter_; }

private:
    std::array<std::uint8_t, kNonceSize> nonce() const;
    bool begin(int encrypting);
    void sealInto(std::span<const std::uint8_t> plaintext, std::uint8_t* out);

    SymmetricKey key_;
    std::uint64_t counter_ = 0;
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context_;
    int mode_ = -1;  // the direction the context was set up for: 1 sealing, 0 opening
};

}  // namespace quarn
