#pragma once

#include "base/Clock.hpp"

#include <optional>

namespace quarn {

// Whether a key may answer a question that grants a phone the desktop: only once the question
// has been shown with the keyboard focus for `kFocusedSeconds`. The user types in another
// window while a question comes up or takes the focus; a key already on its way then is not
// consent. The clock is the caller's (monotonic uptime). Main thread.
class AnswerKeyGate {
public:
    static constexpr double kFocusedSeconds = 1.0;

    explicit AnswerKeyGate(const Clock& clock) : clock_(clock) {}

    // The question took the keyboard focus, or lost it (or was hidden).
    void focusChanged(bool focused);
    // The question now asks something else: keys wait again, as if it had just taken the focus.
    void questionChanged();
    // Whether a key pressed now may answer.
    bool keyMayAnswer() const;

private:
    const Clock& clock_;
    // Uptime since which the question has been shown focused, unchanged; none while unfocused.
    std::optional<double> focusedSince_;
};

}  // namespace quarn
