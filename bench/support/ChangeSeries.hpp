#pragma once

#include "support/ScrollingPicture.hpp"
#include "support/StampProbe.hpp"

#include <sys/types.h>

#include <vector>

namespace quarn::bench {

// Changes drawn on a ScrollingPicture at a steady rate, each with a stamp of its own number, and
// what a StampProbe at the other end of a video stream made of them.
class ChangeSeries {
public:
    struct Result {
        int drawn = 0;
        int delivered = 0;              // changes that a picture of their own showed
        int unshown = 0;                // changes no picture showed, not even a later change's
        std::vector<double> toArrived;  // seconds from the drawing to the last byte of the first
        std::vector<double> toDecoded;  // frame that showed it (or a later change), and to its picture
        // The measured window: from the request that draws the first change until a picture
        // showed the last one (at most the settling time after it).
        double seconds = 0;
        long long bytes = 0;             // of video meanwhile
        std::vector<double> cpuSeconds;  // of each process measured, over the window
    };

    // Time left after the last change for it to arrive.
    static constexpr double kSettleSeconds = 1;

    explicit ChangeSeries(ScrollingPicture& picture) : picture_(picture) {}

    // Full-screen changes (the picture scrolls) at 60 Hz for a while, not measured.
    void warmUp(double seconds);
    // `count` changes at `hz`: full-screen ones, or only the 64 x 64 stamp, each timed from just
    // before its drawing request. A change that never got a frame of its own counts with the
    // time until a picture showed a later one; one that no picture showed within the settling
    // time has no time and counts in `unshown`, a failure that the caller reports. The CPU of
    // the `measured` processes is counted over the window alone, so that a side that keeps
    // working once the changes stopped (a grabber at a fixed rate) pays only for the window.
    Result run(StampProbe& probe, bool fullScreen, int count, double hz, const std::vector<pid_t>& measured = {});

private:
    int nextNumber();

    ScrollingPicture& picture_;
    int next_ = 1;
};

}  // namespace quarn::bench
