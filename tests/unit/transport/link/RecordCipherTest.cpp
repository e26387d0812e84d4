/*
 * Checks record encryption against independent references: AES-256-GCM called directly through
 * OpenSSL, and a published HKDF vector. A RecordCipher builds its nonce from a counter that moves
 * on with each message, so sender and receiver must hold the same key and handle messages in the
 * same order. The tests pin the nonce layout, the round trip, and the rule that a failed open does
 * not move the counter.
 */
#include "transport/link/RecordCipher.hpp"
#include "transport/link/Hkdf.hpp"
#include "transport/link/SecureWire.hpp"
#include "transport/link/SecureWireError.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace quarn {
namespace {

SymmetricKey testKey(std::uint8_t fill)
{
    SymmetricKey key;
    key.bytes.fill(fill);
    return key;
}

// AES-256-GCM through the library directly, with an explicit nonce: the reference.
Bytes referenceSeal(const SymmetricKey& key, const std::array<std::uint8_t, 12>& nonce, const Bytes& plaintext)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // GCM ciphertext is as long as the plaintext; the 16 extra bytes hold the tag.
    Bytes out(plaintext.size() + 16);
    int length = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce.data());
    EVP_EncryptUpdate(ctx, out.data(), &length, plaintext.data(), static_cast<int>(plaintext.size()));
    // Finalising has to come before the tag is fetched, since the tag is complete only then. GCM
    // writes no further ciphertext here.
    EVP_EncryptFinal_ex(ctx, out.data() + plaintext.size(), &length);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plaintext.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

TEST(RecordCipher, NoncesAreFourZeroBytesThenTheCounterBigEndian)
{
    RecordCipher cipher(testKey(1));
    Bytes message = bytesOf("frame");
    std::array<std::uint8_t, 12> zero{};
    std::array<std::uint8_t, 12> one{};
    one[11] = 1;
    EXPECT_EQ(cipher.seal(message), referenceSeal(testKey(1), zero, message));
    EXPECT_EQ(cipher.seal(message), referenceSeal(testKey(1), one, message));
    EXPECT_EQ(cipher.counter(), 2u);

    Bytes record = cipher.sealRecord(message);
    std::array<std::uint8_t, 12> two{};
    two[11] = 2;
    // sealRecord draws on the same counter as seal, so after two seals its nonce ends in 2.
    EXPECT_EQ(record, SecureWire::record(referenceSeal(testKey(1), two, message)));
}

TEST(RecordCipher, OpensWhatTheOtherEndSealedInOrder)
{
    RecordCipher sender(testKey(2));
    RecordCipher receiver(testKey(2));
    Bytes big(1 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
    // The empty message sits in the middle on purpose: it must use up a counter value at both
    // ends, or the large one after it would not open.
    for (const Bytes& message : {bytesOf("a"), Bytes{}, big}) {
        EXPECT_EQ(receiver.open(sender.seal(message)), message);
    }
    // Sealing nothing yields the tag alone, and it opens to nothing.
    Bytes empty = sender.seal({});
    EXPECT_EQ(empty.size(), 16u);
    EXPECT_EQ(receiver.open(empty), Bytes{});
}

TEST(RecordCipher, RefusesFlippedBitsShortBodiesAndTheWrongKey)
{
    RecordCipher sender(testKey(3));
    Bytes sealed = sender.seal(bytesOf("hello, phone"));
    std::vector<Bytes> bad;
    // The sealed body is 12 + 16 = 28 bytes, so these are bytes 0, 11, 12 and 27: the first and
    // last of the ciphertext, then the first and last of the tag.
    for (std::size_t byte : {std::size_t{0}, sealed.size() - 17, sealed.size() - 16, sealed.size() - 1}) {
        Bytes flipped = sealed;
        flipped[byte] ^= 0x01;
        bad.push_back(flipped);
    }
    // One byte shorter than a tag, so no ciphertext length can be worked out from it.
    bad.push_back(Bytes(15, 0));
    bad.push_back(Bytes{});
    for (const Bytes& body : bad) {
        RecordCipher receiver(testKey(3));
        try {
            receiver.open(body);
            ADD_FAILURE() << "opened a bad body of " << body.size() << " bytes";
        } catch (const SecureWireError& e) {
            EXPECT_EQ(e, SecureWireError(SecureWireError::decrypt));
        }
        EXPECT_EQ(receiver.counter(), 0u);
        // The genuine body was sealed with counter 0 and opens only if the failed attempt left the
        // counter there.
        EXPECT_EQ(receiver.open(sealed), bytesOf("hello, phone"));  // a failure leaves the counter usable
    }
    RecordCipher stranger(testKey(4));
    EXPECT_THROW(stranger.open(sealed), SecureWireError);
}

TEST(Hkdf, MatchesTheFirst32BytesOfRfc5869TestCase1)
{
    Bytes ikm(22, 0x0b);
    Bytes salt{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes info{0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9};
    // The published output is 42 bytes long. HKDF with SHA-256 produces it in blocks of 32, so the
    // first 32 bytes do not depend on the requested length.
    SymmetricKey key = Hkdf::sha256(ikm, salt, info);
    const std::uint8_t expected[] = {0x3c, 0xb2, 0x5f, 0x25, 0xfa, 0xac, 0xd5, 0x7a, 0x90, 0x43, 0x4f,
                                     0x64, 0xd0, 0x36, 0x2f, 0x2a, 0x2d, 0x2d, 0x0a, 0x90, 0xcf, 0x1a,
                                     0x5a, 0x4c, 0x5d, 0xb0, 0x2d, 0x56, 0xec, 0xc4, 0xc5, 0xbf};
    EXPECT_EQ(key, SymmetricKey(std::span<const std::uint8_t, 32>(expected)));
}

}  // namespace
}  // namespace quarn
