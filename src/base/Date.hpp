#pragma once

#include "base/Clock.hpp"

namespace quarn {

// A moment as seconds (with fraction) since 2001-01-01 00:00:00 UTC, the form in which
// dates are stored and exchanged.
struct Date {
    // 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
    static constexpr double kReferenceUnixSeconds = 978307200.0;

    double secondsSinceReferenceDate = 0;

    static Date fromWallTime(Clock::WallTime time);
    Clock::WallTime wallTime() const;

    friend bool operator==(const Date&, const Date&) = default;
};

}  // namespace quarn
