/*
 * Seals and opens the records of one direction on a cipher context kept from record to record.
 * begin loads the nonce made from counter_, update passes the body through, and the final step
 * makes or checks the tag; only then does counter_ advance. Both ends therefore agree only while
 * records are opened in the order they were sealed, with none left out. A failure sets mode_ to
 * -1, so the next begin sets up cipher and key anew.
 */
#include "transport/link/RecordCipher.hpp"

#include "transport/link/CryptoError.hpp"
#include "transport/link/SecureWire.hpp"
#include "transport/link/SecureWireError.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace quarn {

namespace {

// The library takes lengths as int; longer bodies go through in pieces.
constexpr std::size_t kPieceSize = std::size_t{1} << 30;

// Runs the cipher's update over `input` into `out`; false when the library fails.
bool update(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> input, std::uint8_t* out)
{
    std::size_t done = 0;
    while (done < input.size()) {
        int piece = static_cast<int>(std::min(kPieceSize, input.size() - done));
        int written = 0;
        // GCM gives out as many bytes as it takes in, so another count is a failure.
        if (EVP_CipherUpdate(context, out + done, &written, input.data() + done, piece) != 1 || written != piece)
            return false;
        done += static_cast<std::size_t>(piece);
    }
    return true;
}

}  // namespace

RecordCipher::RecordCipher(const SymmetricKey& key) : key_(key), context_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free)
{
    if (!context_) throw CryptoError("AES-GCM context");
}

RecordCipher::RecordCipher(RecordCipher&&) noexcept = default;
RecordCipher& RecordCipher::operator=(RecordCipher&&) noexcept = default;
RecordCipher::~RecordCipher() = default;

std::array<std::uint8_t, RecordCipher::kNonceSize> RecordCipher::nonce() const
{
    std::array<std::uint8_t, kNonceSize> n{};
    // Counter 258 (0x0102) puts 2 in n[11] and 1 in n[10]; n[0] to n[3] stay zero.
    for (int i = 0; i < 8; ++i) n[kNonceSize - 1 - i] = static_cast<std::uint8_t>(counter_ >> (8 * i));
    return n;
}

bool RecordCipher::begin(int encrypting)
{
    auto iv = nonce();
    // Loading the key makes the library expand it again, so that happens only on first use, after
    // a failure or on a change of direction; otherwise the nonce alone is replaced.
    if (mode_ != encrypting) {
        if (EVP_CipherInit_ex(context_.get(), EVP_aes_256_gcm(), nullptr, key_.bytes.data(), iv.data(), encrypting) !=
            1)
            return false;
        mode_ = encrypting;
        return true;
    }
    return EVP_CipherInit_ex(context_.get(), nullptr, nullptr, nullptr, iv.data(), encrypting) == 1;
}

void RecordCipher::sealInto(std::span<const std::uint8_t> plaintext, std::uint8_t* out)
{
    int finalLength = 0;
    // out needs room for the plaintext and the tag. The tag can be read only after the final call,
    // which completes it and writes no bytes of its own.
    if (!begin(1) || !update(context_.get(), plaintext, out) ||
        EVP_CipherFinal_ex(context_.get(), out + plaintext.size(), &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + plaintext.size()) != 1) {
        mode_ = -1;
        throw CryptoError("AES-GCM sealing");
    }
    // GCM loses its protection when one key seals two messages under the same nonce, so each
    // finished seal moves on.
    ++counter_;
}

Bytes RecordCipher::seal(std::span<const std::uint8_t> plaintext)
{
    Bytes sealed(plaintext.size() + kTagSize);
    sealInto(plaintext, sealed.data());
    return sealed;
}

Bytes RecordCipher::sealRecord(std::span<const std::uint8_t> plaintext)
{
    Bytes record(SecureWire::kRecordHeaderSize + plaintext.size() + kTagSize);
    sealInto(plaintext, record.data() + SecureWire::kRecordHeaderSize);
    // The header counts ciphertext and tag but not itself: 100 bytes of plaintext announce 116.
    SecureWire::writeHeader(record.data(), static_cast<std::uint32_t>(plaintext.size() + kTagSize));
    return record;
}

Bytes RecordCipher::open(std::span<const std::uint8_t> sealed)
{
    if (sealed.size() < kTagSize) throw SecureWireError(SecureWireError::decrypt);
    std::size_t length = sealed.size() - kTagSize;
    Bytes plaintext(length);
    int finalLength = 0;
    // Decryption runs before the tag is checked, so the bytes stay in this local buffer and are
    // discarded if the check fails. The expected tag must be set before the final call, which
    // compares it.
    if (!begin(0) || !update(context_.get(), sealed.first(length), plaintext.data()) ||
        EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                            const_cast<std::uint8_t*>(sealed.data() + length)) != 1 ||
        EVP_CipherFinal_ex(context_.get(), plaintext.data() + length, &finalLength) != 1) {
        mode_ = -1;
        ERR_clear_error();
        throw SecureWireError(SecureWireError::decrypt);
    }
    ++counter_;
    return plaintext;
}

}  // namespace quarn
