#pragma once

#include <chrono>

namespace quarn {

// Where components read "now". Uptime is monotonic seconds (the system uptime of the
// original platform); wall time is the calendar clock. Tests inject a virtual clock.
class Clock {
public:
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    virtual double uptime() const = 0;
    virtual WallTime wallTime() const = 0;

    // The real clocks of this machine.
    static Clock& system();
};

}  // namespace quarn
