#include "platform/linux/FramePacer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quarn::linux_desktop {
namespace {

constexpr double kInterval = 1.0 / 60;

// The most frames that any one-second window [t, t + 1) holds.
std::size_t busiestSecond(const std::vector<double>& frames)
{
    std::size_t most = 0;
    std::size_t end = 0;
    for (std::size_t start = 0; start < frames.size(); ++start) {
        while (end < frames.size() && frames[end] < frames[start] + 1.0) ++end;
        most = std::max(most, end - start);
    }
    return most;
}

// A picture that changes at `changes` (seconds, ascending), grabbed as soon as the pacer lets
// a frame come after a change; a grab shows every change made by then. `foreign` are other
// reasons for a frame (the cursor moved), whose lag is not measured.
struct Captured {
    std::vector<double> frames;
    std::vector<double> lags;  // of each change: from its making to the frame that shows it
};

Captured capture(const std::vector<double>& changes, std::vector<double> foreign = {})
{
    std::vector<std::pair<double, bool>> events;  // time, measured
    for (double t : changes) events.emplace_back(t, true);
    for (double t : foreign) events.emplace_back(t, false);
    std::sort(events.begin(), events.end());
    FramePacer pacer(kInterval);
    Captured run;
    for (std::size_t next = 0; next < events.size();) {
        const double grab = std::max(events[next].first, pacer.nextFrame());
        for (; next < events.size() && events[next].first <= grab; ++next) {
            if (events[next].second) run.lags.push_back(grab - events[next].first);
        }
        pacer.frameMade(grab);
        run.frames.push_back(grab);
    }
    return run;
}

std::vector<double> changesAt(double hertz, double seconds, double phase = 0.0013)
{
    std::vector<double> times;
    for (int i = 0; i < static_cast<int>(seconds * hertz); ++i) times.push_back(phase + i / hertz);
    return times;
}

TEST(FramePacerTest, NoSecondHoldsMoreThanSixtyFramesWhateverThePictureDoes)
{
    struct Case {
        std::string name;
        std::vector<double> changes;
    };
    std::vector<double> bursts;  // a change every millisecond for 0.3 s, then calm for 0.4 s
    for (int cycle = 0; cycle < 10; ++cycle) {
        for (int ms = 0; ms < 300; ++ms) bursts.push_back(cycle * 0.7 + ms / 1000.0);
    }
    const Case cases[] = {
        {"continuous", changesAt(1000, 10)},
        {"144 Hz", changesAt(144, 10)},
        {"60 Hz", changesAt(60, 10)},
        {"60.1 Hz", changesAt(60.1, 10)},
        {"bursts", bursts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Captured run = capture(c.changes);
        EXPECT_LE(busiestSecond(run.frames), 60u);
        // A picture that never rests is shown at the full rate, evenly but for one frame a second
        // that comes at most half an interval late.
        if (c.name == "continuous") {
            EXPECT_GE(run.frames.size(), 599u);
            for (std::size_t i = 120; i + 1 < run.frames.size(); ++i) {
                EXPECT_LT(run.frames[i + 1] - run.frames[i], 1.5 * kInterval) << i;
                EXPECT_GT(run.frames[i + 1] - run.frames[i], 0.99 * kInterval) << i;
            }
        }
    }
}

TEST(FramePacerTest, APicture60TimesASecondIsShownOnTimeAgainAfterFramesOutOfStep)
{
    // The cursor moves between two changes, at half and at most of an interval after one: the
    // grabs meet the picture out of step, and soon every change is shown as it is made again,
    // not late for ever.
    const std::vector<double> changes = changesAt(60, 8);
    Captured run =
        capture(changes, {changes[29] + kInterval / 2, changes[200] + 0.9 * kInterval, changes[300] + 0.3 * kInterval});
    EXPECT_LE(busiestSecond(run.frames), 60u);
    for (std::size_t i = run.lags.size() - 120; i < run.lags.size(); ++i) EXPECT_LT(run.lags[i], 1e-9) << i;

    // Undisturbed, every change is shown as it is made, each in a frame of its own.
    Captured exact = capture(changesAt(60, 5));
    for (double lag : exact.lags) EXPECT_LT(lag, 1e-9);
    EXPECT_EQ(exact.frames.size(), exact.lags.size());
}

}  // namespace
}  // namespace quarn::linux_desktop
