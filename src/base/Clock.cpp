/*
 * Implements the real clocks as one shared object, created on the first call to Clock::system().
 */
#include "base/Clock.hpp"

namespace quarn {

namespace {

class SystemClock final : public Clock {
public:
    double uptime() const override
    {
        using namespace std::chrono;
        // Setting the calendar time does not move steady_clock, so intervals stay right.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    WallTime wallTime() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

}  // namespace quarn
