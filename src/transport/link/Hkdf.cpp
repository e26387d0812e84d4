/*
 * Derives one 32-byte key with OpenSSL's HKDF, fetched by name and given its inputs through a
 * parameter list.
 */
#include "transport/link/Hkdf.hpp"

#include "transport/link/CryptoError.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace quarn::Hkdf {

SymmetricKey sha256(std::span<const std::uint8_t> secret, std::span<const std::uint8_t> salt,
                    std::span<const std::uint8_t> info)
{
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf) throw CryptoError("HKDF");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    if (!context) throw CryptoError("HKDF");
    char digest[] = "SHA256";
    // OSSL_PARAM takes non-const pointers even for inputs that the derivation only reads.
    auto raw = [](std::span<const std::uint8_t> bytes) { return const_cast<std::uint8_t*>(bytes.data()); };
    // The entries point at the caller's bytes and at digest without copying, so these must live
    // until the derivation returns. Length 0 has the library measure the digest name itself. No
    // mode is given, so HKDF runs its default, extract then expand.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, raw(secret), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, raw(salt), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, raw(info), info.size()),
        OSSL_PARAM_construct_end(),
    };
    SymmetricKey key;
    if (EVP_KDF_derive(context.get(), key.bytes.data(), key.bytes.size(), params) != 1) throw CryptoError("HKDF");
    return key;
}

}  // namespace quarn::Hkdf
