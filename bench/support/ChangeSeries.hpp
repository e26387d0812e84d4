#pragma once

#include "support/ScrollingPicture.hpp"
#include "support/StampProbe.hpp"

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
        double seconds = 0;             // from the first drawing to the end of the settling
        long long bytes = 0;            // of video meanwhile
    };

    // Time left after the last change for it to arrive.
    static constexpr double kSettleSeconds = 1;

    explicit ChangeSeries(ScrollingPicture& picture) : picture_(picture) {}

    // Full-screen changes (the picture scrolls) at 60 Hz for a while, not measured.
    void warmUp(double seconds);
    // `count` changes at `hz`: full-screen ones, or only the 64 x 64 stamp. A change that never
    // got a frame of its own counts with the time until a picture showed a later one; one that no
    // picture showed within the settling time has no time and counts in `unshown`, a failure that
    // the caller reports.
    Result run(StampProbe& probe, bool fullScreen, int count, double hz);

private:
    int nextNumber();

    ScrollingPicture& picture_;
    int next_ = 1;
};

}  // namespace quarn::bench
