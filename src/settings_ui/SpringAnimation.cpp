/*
 * Feeds the animation clock's milliseconds to the spring's closed formula and keeps the resulting
 * position and speed, from which the next animateTo() sets out.
 */
#include "settings_ui/SpringAnimation.hpp"

#include <cmath>

namespace quarn {

SpringAnimation::SpringAnimation(Spring spring, double value, QObject* parent)
    : QAbstractAnimation(parent), spring_(spring), from_(value), target_(value), value_(value)
{}

int SpringAnimation::duration() const
{
    return static_cast<int>(std::ceil(spring_.settlingSeconds() * 1000));
}

void SpringAnimation::animateTo(double target)
{
    // start() does nothing on a running animation, so without this stop the clock would not return
    // to zero for the new curve.
    stop();
    from_ = value_;
    startVelocity_ = velocity_;
    target_ = target;
    start();
}

void SpringAnimation::jumpTo(double value)
{
    stop();
    from_ = target_ = value_ = value;
    startVelocity_ = velocity_ = 0;
    if (onChange) onChange();
}

void SpringAnimation::updateCurrentTime(int milliseconds)
{
    // Lands exactly on the target, dropping the remainder of up to a thousandth.
    if (milliseconds >= duration()) {
        value_ = target_;
        velocity_ = 0;
    } else {
        Spring::State state = spring_.at(milliseconds / 1000.0, from_, target_, startVelocity_);
        value_ = state.position;
        velocity_ = state.velocity;
    }
    if (onChange) onChange();
}

}  // namespace quarn
