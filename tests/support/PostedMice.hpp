#pragma once

#include "platform/EventPoster.hpp"

#include <gtest/gtest.h>

#include <iomanip>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarn {

// How a failed expectation shows a mouse event.
inline void PrintTo(const MouseEvent& e, std::ostream* os)
{
    *os << std::setprecision(17) << "{type " << int(e.type) << " at " << e.location.x << "," << e.location.y
        << " state " << (e.clickState ? std::to_string(*e.clickState) : "none") << "}";
}

namespace testing {

// A left-button mouse event without flags, as the phone's touches post them.
inline MouseEvent leftMouse(MouseEventType type, Point p, std::optional<std::int64_t> clickState)
{
    return {type, p, MouseButton::left, clickState, 0};
}

// The posted mouse events are these, locations within a thousandth of a point (the phone's
// positions are single-precision fractions).
inline void expectMice(const std::vector<MouseEvent>& posted, const std::vector<MouseEvent>& expected)
{
    ASSERT_EQ(posted.size(), expected.size());
    for (std::size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].type, expected[i].type) << i;
        EXPECT_EQ(posted[i].clickState, expected[i].clickState) << i;
        EXPECT_EQ(posted[i].button, expected[i].button) << i;
        EXPECT_EQ(posted[i].flags, expected[i].flags) << i;
        EXPECT_NEAR(posted[i].location.x, expected[i].location.x, 1e-3) << i;
        EXPECT_NEAR(posted[i].location.y, expected[i].location.y, 1e-3) << i;
    }
}

}  // namespace testing
}  // namespace quarn
