#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

#include <cmath>

namespace quarn::testing {

// The toolkit's animations on a clock that moves only when the test says so, for as long as
// this object lives.
class AnimationClock : public QAnimationDriver {
public:
    AnimationClock() { install(); }
    ~AnimationClock() override { uninstall(); }

    // Lets the animations started so far begin, then moves them on by `seconds`.
    void step(double seconds)
    {
        // Starting an animation takes a short chain of queued calls before it runs on the clock.
        for (int i = 0; i < kStartingRounds; ++i) QCoreApplication::processEvents();
        now_ += std::llround(seconds * 1000);
        advance();
        QCoreApplication::processEvents();
        // What finished animations let go of, as the event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    qint64 elapsed() const override { return now_ - startedAt_; }

protected:
    void start() override
    {
        startedAt_ = now_;
        QAnimationDriver::start();
    }

private:
    static constexpr int kStartingRounds = 4;
    qint64 now_ = 0;
    qint64 startedAt_ = 0;
};

}  // namespace quarn::testing
