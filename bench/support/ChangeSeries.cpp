/*
 * Draws numbered changes at a fixed rate and matches them with what the probe saw to work out
 * delays. run() notes the time before each drawing, waits for the last number to show or the
 * settling time to pass, closes the measured window and then pairs the two records. warmUp() draws
 * from the same number sequence but keeps no times.
 */
#include "support/ChangeSeries.hpp"

#include "base/Clock.hpp"
#include "support/FrameStamp.hpp"
#include "support/ProcessCpu.hpp"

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
// How often the end of the window is looked for.
constexpr auto kShownPoll = std::chrono::milliseconds(1);

// Drawing times are subtracted from the probe's times, so the probe must use this same clock.
double now()
{
    return Clock::system().uptime();
}

}  // namespace

int ChangeSeries::nextNumber()
{
    // The sequence runs on from warmUp() into run() and wraps to 0, so the numbers within one run
    // are distinct only up to kNumbers changes.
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

ChangeSeries::Result ChangeSeries::run(StampProbe& probe, bool fullScreen, int count, double hz,
                                       const std::vector<pid_t>& measured)
{
    Result result;
    std::vector<std::pair<int, double>> drawn;
    drawn.reserve(static_cast<std::size_t>(count));
    probe.clear();
    std::vector<double> cpuBefore;
    for (pid_t pid : measured) cpuBefore.push_back(processCpuSeconds(pid));
    const double began = now();
    const auto tick = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1 / hz));
    auto due = SteadyClock::now();
    for (int i = 0; i < count; ++i) {
        const int number = nextNumber();
        drawn.emplace_back(number, now());
        if (fullScreen) {
            picture_.scrollAndStamp(number);
        } else {
            picture_.stamp(number);
        }
        // Advancing the deadline by a fixed tick, not from the current time, keeps a slow drawing
        // from shifting all later ones.
        due += tick;
        std::this_thread::sleep_until(due);
    }
    const double settled = now() + kSettleSeconds;
    while (!drawn.empty() && !probe.showed(drawn.back().first) && now() < settled) {
        std::this_thread::sleep_for(kShownPoll);
    }
    result.seconds = now() - began;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        result.cpuSeconds.push_back(processCpuSeconds(measured[i]) - cpuBefore[i]);
    }
    result.bytes = probe.bytes();
    result.drawn = count;
    const auto seen = probe.seen();
    double arrived = std::numeric_limits<double>::infinity();
    double decoded = arrived;
    // Walking backwards lets each change take the earliest time at which it or a later one showed.
    // With drawings at 0, 10 and 20 ms and only the first and third decoded, at 30 and 50 ms, the
    // delays are 30, 40 and 30 ms. The result lists therefore run from the last change to the
    // first.
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        if (auto found = seen.find(it->first); found != seen.end()) {
            ++result.delivered;
            arrived = std::min(arrived, found->second.arrived);
            decoded = std::min(decoded, found->second.decoded);
        }
        // Still infinite means that neither this change nor a later one was seen, so there is no
        // delay to record.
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
