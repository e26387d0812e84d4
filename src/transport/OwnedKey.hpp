#pragma once

#include "transport/CryptoError.hpp"

#include <openssl/evp.h>

#include <memory>

namespace quarn {

// Takes ownership of a key the library made; a missing key is the library's failure of `operation`.
inline std::shared_ptr<EVP_PKEY> ownedKey(EVP_PKEY* key, const char* operation)
{
    if (!key) throw CryptoError(operation);
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

}  // namespace quarn
