#pragma once

#include "model/Edge.hpp"

#include <string>

namespace quarn {

// Where the phone sits: beside which display (its UUID text; one that matches no display means
// the main display), on which edge, and where its centre lies along that edge as a fraction
// measured from the edge's top or left end (0.5 is the middle; snapping may leave 0...1).
struct PhonePlacement {
    std::string display;
    Edge edge = Edge::right;
    double along = 0.5;

    friend bool operator==(const PhonePlacement&, const PhonePlacement&) = default;
};

}  // namespace quarn
