#include "support/ChangeSeries.hpp"

#include "base/Clock.hpp"
#include "support/FrameStamp.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace quarn::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kWarmUpHz = 60;

double now()
{
    return Clock::system().uptime();
}

}  // namespace

int ChangeSeries::nextNumber()
{
    return next_++ % FrameStamp::kNumbers;
}

void ChangeSeries::warmUp(double seconds)
{
    const auto tick = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1 / kWarmUpHz));
    const auto until =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    for (auto due = SteadyClock::now(); due < until; due += tick) {
        picture_.scrollAndStamp(nextNumber());
        std::this_thread::sleep_until(due + tick);
    }
}

ChangeSeries::Result ChangeSeries::run(StampProbe& probe, bool fullScreen, int count, double hz)
{
    Result result;
    std::vector<std::pair<int, double>> drawn;
    drawn.reserve(static_cast<std::size_t>(count));
    probe.clear();
    const double began = now();
    const auto tick = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1 / hz));
    auto due = SteadyClock::now();
    for (int i = 0; i < count; ++i) {
        const int number = nextNumber();
        if (fullScreen) {
            picture_.scrollAndStamp(number);
        } else {
            picture_.stamp(number);
        }
        drawn.emplace_back(number, now());
        due += tick;
        std::this_thread::sleep_until(due);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    result.seconds = now() - began;
    result.bytes = probe.bytes();
    result.drawn = count;
    const auto seen = probe.seen();
    double arrived = std::numeric_limits<double>::infinity();
    double decoded = arrived;
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        if (auto found = seen.find(it->first); found != seen.end()) {
            ++result.delivered;
            arrived = std::min(arrived, found->second.arrived);
            decoded = std::min(decoded, found->second.decoded);
        }
        if (std::isfinite(decoded)) {
            result.toArrived.push_back(arrived - it->second);
            result.toDecoded.push_back(decoded - it->second);
        } else {
            ++result.unshown;
        }
    }
    return result;
}

}  // namespace quarn::bench
