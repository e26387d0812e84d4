#pragma once

#include "base/Point.hpp"

namespace quarn {

// A rectangle in global display coordinates (origin at its top-left corner, y growing
// downwards). Width and height are never negative where this code builds rectangles.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    Point center() const { return {x + width / 2, y + height / 2}; }

    // Minimum edges inclusive, maximum edges exclusive, so that neighbouring rectangles never
    // both contain a point on their shared edge.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace quarn
