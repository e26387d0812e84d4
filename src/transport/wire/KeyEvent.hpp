#pragma once

#include "base/Bytes.hpp"

#include <cstdint>
#include <optional>

namespace quarn {

// A key change on the phone (type `key`), 3 bytes: a macOS virtual key code, big-endian, then
// 0 for up and anything else for down.
struct KeyEvent {
    static constexpr std::size_t kSize = 3;

    std::uint16_t keyCode = 0;
    bool down = false;

    // None when the payload is short; extra bytes are ignored.
    static std::optional<KeyEvent> decode(const Bytes& data);
    Bytes encode() const;
};

}  // namespace quarn
