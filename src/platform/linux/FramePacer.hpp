#pragma once

#include <cstddef>
#include <deque>

namespace quarn::linux_desktop {

// When a capture stream may make its next frame: never more than one second's worth of the
// minimum interval (60 at 1/60 s) in any second, about one per interval while the picture keeps
// changing, and one may come a quarter interval early.
//
// The phase: were each frame due a whole interval after the one before, a picture that changes
// at the interval's own rate (60 Hz) would lock to the grabs at whatever phase they met, up to an
// interval late for every frame. So frames are due a little sooner than the interval on average
// (the catch-up), which lets late grabs catch up with such a picture, and the count of the last
// second's frames keeps that allowance from ever passing the cap: where the second is full the
// frame waits until the oldest of them is a second old.
//
// Pure: times are seconds of any monotonic clock, given by the caller. Not thread-safe.
class FramePacer {
public:
    static constexpr double kEarlyFraction = 0.25;
    static constexpr double kCatchUpFraction = 1.0 / 120;
    static constexpr double kCapWindowSeconds = 1.0;

    // An interval of 0 (or less) paces nothing.
    explicit FramePacer(double minimumIntervalSeconds);

    double interval() const { return interval_; }
    // The earliest time the next frame may be made.
    double nextFrame() const { return next_; }
    // A frame was made at `now` (at or after `nextFrame()`).
    void frameMade(double now);

private:
    double interval_;
    // Frames that fit one window at the interval; 0: no cap.
    std::size_t perWindow_;
    double next_ = 0;
    // When the last `perWindow_` frames were made, oldest first.
    std::deque<double> recent_;
};

}  // namespace quarn::linux_desktop
