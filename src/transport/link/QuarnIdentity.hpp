#pragma once

#include "model/ConnectionLog.hpp"
#include "platform/SecretStore.hpp"
#include "transport/link/Ed25519Key.hpp"

#include <cstdint>
#include <functional>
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

    // A new key could not be stored: where it was to be kept and why not. It is used for this run
    // only, and phones that remember this computer will meet a new one at the next start.
    using NotSaved = std::function<void(const std::string& where, const std::string& why)>;

    // The key in `store`, else a new one, stored if the store takes it. Never fails. The
    // application calls it once at launch and keeps the key for the run. A new key that cannot
    // be stored is written in `log` and told to `notSaved`.
    static Ed25519PrivateKey loadOrCreate(SecretStore* store, ConnectionLog& log, const NotSaved& notSaved = {});

private:
    static std::optional<Ed25519PrivateKey> load(SecretStore* store);
    static Ed25519PrivateKey create(SecretStore* store, ConnectionLog& log, const NotSaved& notSaved);
};

}  // namespace quarn
