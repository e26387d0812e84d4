#pragma once

#include <QEasingCurve>

#include <functional>

namespace quarn {

// How a change of the window is shown: over `seconds` along `curve`. A change made inside
// `Animation::run` is animated (elements fade in and out, texts cross-fade); any other change
// (the phone, the status menu, a model changed elsewhere) shows at once.
//
// Main thread only.
struct Animation {
    double seconds = 0;
    QEasingCurve curve;

    // The ease-out timing curve: a cubic Bézier from (0, 0) through (0.58, 1) to (1, 1).
    static Animation easeOut(double seconds);

    int milliseconds() const;

    // Runs `change` with `animation` as the current one; nested runs restore the outer one.
    static void run(const Animation& animation, const std::function<void()>& change);
    // The animation of the change being made now, none outside `run`.
    static const Animation* current();
};

}  // namespace quarn
