/*
 * Finds or makes the signing key. loadOrCreate takes what load can read and otherwise has create
 * make a key and offer it to the store under the same service and account. A store that is absent
 * or refuses the key costs only its permanence: the fresh key is still returned.
 */
#include "transport/link/QuarnIdentity.hpp"

#include "model/ConnectionLogLines.hpp"
#include "transport/link/CryptoError.hpp"
#include "transport/link/Sha256.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace quarn {

namespace {
constexpr std::size_t kFingerprintBytes = 8;
}  // namespace

std::string QuarnIdentity::fingerprint(std::span<const std::uint8_t> bytes)
{
    Sha256::Digest digest = Sha256::hash(bytes);
    std::string text;
    for (std::size_t i = 0; i < kFingerprintBytes; ++i) {
        // Two digits and the terminator; the padding keeps a leading zero, so byte 0x0a gives
        // "0a".
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

Ed25519PrivateKey QuarnIdentity::loadOrCreate(SecretStore* store, ConnectionLog& log, const NotSaved& notSaved)
{
    if (auto stored = load(store)) return *stored;
    return create(store, log, notSaved);
}

std::optional<Ed25519PrivateKey> QuarnIdentity::load(SecretStore* store)
{
    if (!store) return std::nullopt;
    auto data = store->find(kService, kAccount);
    // An item of another size counts as no key, just like one the library refuses, and sends
    // loadOrCreate on to create.
    if (!data || data->size() != Ed25519PrivateKey::kSize) return std::nullopt;
    try {
        return Ed25519PrivateKey::fromRaw(*data);
    } catch (const CryptoError&) {
        return std::nullopt;
    }
}

Ed25519PrivateKey QuarnIdentity::create(SecretStore* store, ConnectionLog& log, const NotSaved& notSaved)
{
    Ed25519PrivateKey fresh;
    // Without a store the key lasts for this run, and neither the log nor notSaved hears of it.
    if (!store) return fresh;
    SecretStore::AddResult added = store->add(kService, kAccount, fresh.rawRepresentation());
    if (added.status == SecretStore::AddStatus::success) return fresh;
    if (added.status == SecretStore::AddStatus::duplicate) {
        // The item exists although it could not be read a moment ago; a readable one wins.
        if (auto stored = load(store)) return *stored;
        // What stands there is not a key, and is never replaced: every start makes a new key.
        added.error = std::system_category().message(EEXIST);
    }
    const std::string where = store->location(kService, kAccount);
    log.note(ConnectionLogLines::keyNotSaved(where, added.error));
    // The callback is optional, and calling an empty std::function would throw.
    if (notSaved) notSaved(where, added.error);
    return fresh;
}

}  // namespace quarn
