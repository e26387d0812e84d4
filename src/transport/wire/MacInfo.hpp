#pragma once

#include "base/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class Ed25519PrivateKey;
class HostFacts;

// This computer's identity record, sent as the welcome to every admitted phone (JSON, all keys
// required). The application builds it once at launch and hands it to whoever needs it.
struct MacInfo {
    std::string id;    // this computer's key fingerprint, 16 lowercase hexadecimal characters
    std::string name;  // the computer's user-visible name, else its host name, else "Computer"
    std::string kind;  // "laptop", "imac", "mini", "studio", "pro" or "desktop"

    bool operator==(const MacInfo&) const = default;

    // The record for a key fingerprint and the host's facts.
    static MacInfo build(std::string id, HostFacts& host);

    // The record for this computer's signing key and the host's facts.
    static MacInfo build(const Ed25519PrivateKey& key, HostFacts& host);

    // The kind word of a model name, by the first of: "macbook" laptop, "imac" imac, "mac mini"
    // or "macmini" mini, "mac studio" studio, "mac pro" or "macpro" pro; else desktop.
    static std::string kindOf(std::string_view modelName);

    static std::optional<MacInfo> decode(const Bytes& payload);
    std::optional<Bytes> encode() const;
};

}  // namespace quarn
