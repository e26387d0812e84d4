#pragma once

#include "base/Bytes.hpp"

#include <cstdint>
#include <optional>

namespace quarn {

// The phone's trackpad (type `pointer`), 9 bytes: kind, then dx and dy as little-endian floats.
struct PointerEvent {
    enum class Kind : std::uint8_t { move = 0, down = 1, up = 2, scroll = 3, click = 4, rightClick = 5 };
    static std::optional<Kind> kindFromRaw(std::uint8_t raw);

    static constexpr std::size_t kSize = 9;

    Kind kind = Kind::move;
    float dx = 0;
    float dy = 0;

    // None when the payload is short or the kind is past the last case; extra bytes are ignored.
    static std::optional<PointerEvent> decode(const Bytes& data);
    Bytes encode() const;
};

}  // namespace quarn
