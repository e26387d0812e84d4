/*
 * Wraps OpenSSL's X25519 keys and key agreement. Each constructor or factory passes the new raw
 * handle through `ownedKey` with a label for the operation, and `sharedSecret` combines a private
 * key with a peer's public key.
 */
#include "transport/link/X25519Key.hpp"

#include "transport/link/OwnedKey.hpp"

#include <openssl/evp.h>

namespace quarn {

X25519PublicKey::X25519PublicKey(std::span<const std::uint8_t> raw)
    : key_(ownedKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()), "X25519 public key"))
{}

X25519PrivateKey::X25519PrivateKey()
    : key_(ownedKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), "X25519 key generation"))
{}

X25519PrivateKey X25519PrivateKey::fromRaw(std::span<const std::uint8_t> raw)
{
    return X25519PrivateKey(
        ownedKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()), "X25519 private key"));
}

Bytes X25519PrivateKey::publicKey() const
{
    return rawPublicKey(key_, X25519PublicKey::kSize, "X25519 public key");
}

Bytes X25519PrivateKey::sharedSecret(const X25519PublicKey& peer) const
{
    // The context is owned from the start, so the throws below do not leak it.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key_.get(), nullptr),
                                                                        EVP_PKEY_CTX_free);
    std::size_t length = 0;
    // Deriving into a null buffer only reports the size needed, which sizes `secret` before the
    // real derivation.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(context.get(), nullptr, &length) != 1)
        throw CryptoError("X25519");
    Bytes secret(length);
    if (EVP_PKEY_derive(context.get(), secret.data(), &length) != 1) throw CryptoError("X25519");
    // The second call writes back the actual length, so the buffer is cut to that.
    secret.resize(length);
    return secret;
}

}  // namespace quarn
