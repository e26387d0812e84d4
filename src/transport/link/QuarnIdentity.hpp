#pragma once

#include "platform/SecretStore.hpp"
#include "transport/link/Ed25519Key.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace quarn {

// This computer's long-term Ed25519 signing key, kept in the user's secret store, and the short
// fingerprints that name keys towards phones and in the log.
class QuarnIdentity {
public:
    static constexpr const char* kService = "jp.kalveno.quarn.identity";
    static constexpr const char* kAccount = "signing-key";

    // The first 8 bytes of SHA-256 of `bytes` as 16 lowercase hexadecimal digits.
    static std::string fingerprint(std::span<const std::uint8_t> bytes);

    // The key in `store`, else a new one, stored if the store takes it. Never fails. The
    // application calls it once at launch and keeps the key for the run.
    static Ed25519PrivateKey loadOrCreate(SecretStore* store);

private:
    static std::optional<Ed25519PrivateKey> load(SecretStore* store);
    static Ed25519PrivateKey create(SecretStore* store);
};

}  // namespace quarn
