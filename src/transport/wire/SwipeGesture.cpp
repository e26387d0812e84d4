/*
 * Maps a raw byte to a swipe direction: 3 gives right, 4 none.
 */
#include "transport/wire/SwipeGesture.hpp"

namespace quarn {

std::optional<SwipeGesture> swipeGestureFromRaw(std::uint8_t raw)
{
    if (raw > static_cast<std::uint8_t>(SwipeGesture::right)) return std::nullopt;
    return static_cast<SwipeGesture>(raw);
}

}  // namespace quarn
