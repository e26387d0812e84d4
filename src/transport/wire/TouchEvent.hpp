#pragma once

#include "base/Bytes.hpp"

#include <cstdint>
#include <optional>

namespace quarn {

// A touch on the phone (type `touch`), 17 bytes: phase, then x, y, dx, dy as little-endian
// floats. x and y are fractions of the phone screen's width and height.
struct TouchEvent {
    enum class Phase : std::uint8_t { down = 0, move = 1, up = 2, scroll = 3, press = 4 };
    static std::optional<Phase> phaseFromRaw(std::uint8_t raw);

    static constexpr std::size_t kSize = 17;

    Phase phase = Phase::down;
    float x = 0;
    float y = 0;
    float dx = 0;
    float dy = 0;

    // None when the payload is short or the phase is past the last case; extra bytes are ignored.
    static std::optional<TouchEvent> decode(const Bytes& data);
    Bytes encode() const;
};

}  // namespace quarn
