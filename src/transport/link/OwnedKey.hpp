#pragma once

#include "base/Bytes.hpp"
#include "transport/link/CryptoError.hpp"

#include <openssl/evp.h>

#include <memory>

namespace quarn {

// Takes ownership of a key the library made; a missing key is the library's failure of `operation`.
inline std::shared_ptr<EVP_PKEY> ownedKey(EVP_PKEY* key, const char* operation)
{
    if (!key) throw CryptoError(operation);
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// The raw public key of `key`, which must be exactly `size` bytes long.
inline Bytes rawPublicKey(const std::shared_ptr<EVP_PKEY>& key, std::size_t size, const char* operation)
{
    Bytes raw(size);
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size())
        throw CryptoError(operation);
    return raw;
}

}  // namespace quarn
