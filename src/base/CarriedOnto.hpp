#pragma once

#include "base/Rect.hpp"

#include <algorithm>

namespace quarn {

// Where the top-left corner of `frame`, on `from`, goes on `to`: at the same place relative to
// it, moved in as far as it fits (a frame larger than `to` keeps its top-left corner on it).
inline Point carriedOnto(const Rect& frame, const Rect& from, const Rect& to)
{
    auto within = [](double value, double lower, double upper) { return std::max(lower, std::min(value, upper)); };
    return {within(to.x + (frame.x - from.x), to.minX(), to.maxX() - frame.width),
            within(to.y + (frame.y - from.y), to.minY(), to.maxY() - frame.height)};
}

}  // namespace quarn
