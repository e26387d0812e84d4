#pragma once

#include "base/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class HostFacts;

// This Mac's identity record, sent as the welcome to every admitted phone (JSON, all keys
// required).
struct MacInfo {
    std::string id;    // this Mac's key fingerprint, 16 lowercase hexadecimal characters
    std::string name;  // the computer's user-visible name, or "Mac"
    std::string kind;  // "laptop", "imac", "mini", "studio", "pro" or "desktop"

    bool operator==(const MacInfo&) const = default;

    // This Mac's record, built on first use from the installed platform's host facts and this
    // Mac's signing key, then unchanged for the run. Any thread; concurrent first readers wait.
    static const MacInfo& current();

    // The record for a key fingerprint and the host's facts.
    static MacInfo build(std::string id, HostFacts& host);

    // The kind word of a model name, by the first of: "macbook" laptop, "imac" imac, "mac mini"
    // or "macmini" mini, "mac studio" studio, "mac pro" or "macpro" pro; else desktop.
    static std::string kindOf(std::string_view modelName);

    static std::optional<MacInfo> decode(const Bytes& payload);
    std::optional<Bytes> encode() const;
};

}  // namespace quarn
