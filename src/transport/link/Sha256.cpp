/*
 * Computes SHA-256 incrementally through OpenSSL, turning any failed step into a CryptoError.
 */
#include "transport/link/Sha256.hpp"

#include "transport/link/CryptoError.hpp"

#include <openssl/evp.h>

#include <memory>

namespace quarn::Sha256 {

Digest hash(std::initializer_list<std::span<const std::uint8_t>> parts)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) throw CryptoError("SHA-256");
    // Part boundaries leave no trace in the digest: "ab" then "c" hashes like "a" then "bc".
    for (auto part : parts) {
        if (EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1) throw CryptoError("SHA-256");
    }
    Digest digest;
    unsigned int length = 0;
    // The length check confirms that the whole array was filled.
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size())
        throw CryptoError("SHA-256");
    return digest;
}

}  // namespace quarn::Sha256
