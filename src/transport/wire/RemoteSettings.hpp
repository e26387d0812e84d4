#pragma once

#include "base/Bytes.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quarn {

// A partial settings object exchanged both ways (type `settings`, JSON): a message carries only
// the fields its sender sets or changes. Two messages are equal field by field.
struct RemoteSettings {
    // Shared settings, as raw values ("auto", "standard", "high"; "small", "standard", "large").
    std::optional<std::string> videoQuality;
    std::optional<std::string> displaySize;
    std::optional<bool> notebookFit;
    // The phone's own settings.
    std::optional<bool> notebookEnabled;
    std::optional<std::string> keyboardLayout;
    std::optional<std::string> padStyle;
    std::optional<double> trackpadSpeed;
    std::optional<bool> avoidCorners;
    std::optional<bool> avoidCornersExtended;
    // Sent by the desktop: its key fingerprint and its tunnel and overlay addresses.
    std::optional<std::string> macID;
    std::optional<std::vector<std::string>> macAddresses;

    bool operator==(const RemoteSettings&) const = default;

    // None when any present value has the wrong JSON type.
    static std::optional<RemoteSettings> decode(const Bytes& payload);
    std::optional<Bytes> encode() const;
};

}  // namespace quarn
