#pragma once

#include "base/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

// The phone's first words on a connection (type `hello`, JSON): itself and the picture it wants.
struct DisplayHello {
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::int64_t scale = 0;
    std::string name;
    std::string model;
    std::string deviceID;
    std::optional<bool> hevc;
    std::optional<bool> mirror;

    bool operator==(const DisplayHello&) const = default;

    // None when a required key is missing or any value has the wrong JSON type.
    static std::optional<DisplayHello> decode(const Bytes& payload);
    std::optional<Bytes> encode() const;
};

}  // namespace quarn
