#pragma once

#include "platform/EventPoster.hpp"

#include <optional>

namespace quarn {

// How a scroll amount from the phone becomes a whole number of pixels.
enum class ScrollRounding : std::uint8_t {
    nearest,   // to the nearest integer, halves away from zero (the phone's trackpad)
    truncate,  // toward zero (touch scrolling)
};

// The pixel scroll for the phone's amounts (`dx` horizontal, `dy` vertical), each beyond the
// signed 32-bit range clamped to its nearest end. None when either amount is not a finite
// number: such a scroll is not posted.
std::optional<ScrollEvent> pixelScroll(double dx, double dy, ScrollRounding rounding, EventFlags flags = 0);

}  // namespace quarn
