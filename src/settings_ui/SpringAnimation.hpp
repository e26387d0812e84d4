#pragma once

#include "settings_ui/Spring.hpp"

#include <QAbstractAnimation>

#include <functional>

namespace quarn {

// A number that moves along a spring, on the toolkit's animation clock. A new target taken in
// flight starts from where the number is, with the speed it has.
//
// Main thread only.
class SpringAnimation : public QAbstractAnimation {
public:
    SpringAnimation(Spring spring, double value, QObject* parent = nullptr);

    double value() const { return value_; }
    double target() const { return target_; }
    bool isMoving() const { return state() == QAbstractAnimation::Running; }

    // Springs to `target`.
    void animateTo(double target);
    // Stands at `value`, at rest.
    void jumpTo(double value);

    // Told after every step.
    std::function<void()> onChange;

    int duration() const override;

protected:
    void updateCurrentTime(int milliseconds) override;

private:
    Spring spring_;
    double from_;
    double startVelocity_ = 0;
    double target_;
    double value_;
    double velocity_ = 0;
};

}  // namespace quarn
