#pragma once

#include <cstdint>
#include <optional>

namespace quarn {

// A swipe on the phone (type `gesture`): only the payload's first byte is read.
enum class SwipeGesture : std::uint8_t { up = 0, down = 1, left = 2, right = 3 };

// None for a byte past the last case.
std::optional<SwipeGesture> swipeGestureFromRaw(std::uint8_t raw);

}  // namespace quarn
