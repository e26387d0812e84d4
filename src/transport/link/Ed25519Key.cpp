#include "transport/link/Ed25519Key.hpp"

#include "transport/link/OwnedKey.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace quarn {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newDigestContext(const char* operation)
{
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context) throw CryptoError(operation);
    return context;
}

}  // namespace

Ed25519PublicKey::Ed25519PublicKey(std::span<const std::uint8_t> raw)
    : key_(ownedKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()), "Ed25519 public key"))
{
}

bool Ed25519PublicKey::verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const
{
    DigestContext context = newDigestContext("Ed25519 verification");
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1)
        throw CryptoError("Ed25519 verification");
    bool valid = EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    ERR_clear_error();
    return valid;
}

Ed25519PrivateKey::Ed25519PrivateKey() : key_(ownedKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), "Ed25519 key generation")) {}

Ed25519PrivateKey Ed25519PrivateKey::fromRaw(std::span<const std::uint8_t> raw)
{
    return Ed25519PrivateKey(
        ownedKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()), "Ed25519 private key"));
}

Bytes Ed25519PrivateKey::rawRepresentation() const
{
    Bytes raw(kSize);
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_private_key(key_.get(), raw.data(), &length) != 1 || length != raw.size())
        throw CryptoError("Ed25519 private key");
    return raw;
}

Bytes Ed25519PrivateKey::publicKey() const
{
    return rawPublicKey(key_, Ed25519PublicKey::kSize, "Ed25519 public key");
}

std::array<std::uint8_t, Ed25519PrivateKey::kSignatureSize> Ed25519PrivateKey::sign(
    std::span<const std::uint8_t> message) const
{
    DigestContext context = newDigestContext("Ed25519 signing");
    std::array<std::uint8_t, kSignatureSize> signature;
    std::size_t length = signature.size();
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
        length != signature.size())
        throw CryptoError("Ed25519 signing");
    return signature;
}

}  // namespace quarn
