/*
 * Converts between wall time and Date by shifting the epoch: Date 0 is Unix second 978307200.
 */
#include "base/Date.hpp"

namespace quarn {

Date Date::fromWallTime(Clock::WallTime time)
{
    double unixSeconds = std::chrono::duration<double>(time.time_since_epoch()).count();
    return Date{unixSeconds - kReferenceUnixSeconds};
}

Clock::WallTime Date::wallTime() const
{
    auto sinceEpoch = std::chrono::duration<double>(secondsSinceReferenceDate + kReferenceUnixSeconds);
    // The cast drops any fraction finer than the system clock's tick.
    return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(sinceEpoch));
}

}  // namespace quarn
