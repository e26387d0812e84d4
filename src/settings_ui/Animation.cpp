/*
 * Tracks the animation in force through one global pointer, which run sets for the length of a
 * callback.
 */
#include "settings_ui/Animation.hpp"

#include <QPointF>

#include <cmath>

namespace quarn {

namespace {

const Animation* currentAnimation = nullptr;

}  // namespace

Animation Animation::easeOut(double seconds)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return {seconds, curve};
}

int Animation::milliseconds() const
{
    return static_cast<int>(std::lround(seconds * 1000));
}

void Animation::run(const Animation& animation, const std::function<void()>& change)
{
    const Animation* outer = currentAnimation;
    // Only the address is kept, so the pointer from current() must not be stored beyond the run.
    currentAnimation = &animation;
    struct Restore {
        const Animation* outer;
        // A destructor restores the outer animation even if the change throws.
        ~Restore() { currentAnimation = outer; }
    } restore{outer};
    change();
}

const Animation* Animation::current()
{
    return currentAnimation;
}

}  // namespace quarn
