#pragma once

namespace quarn {

// A point in global display coordinates: points, y growing downwards.
struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace quarn
