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
    // The question, still on screen, now asks about another phone (the one asked about before
    // went away): for a moment no click answers it either, so that a click aimed at the phone
    // the user checked never admits the one a host swapped in under the pointer.
    void questionReplaced();
    // Whether a click now may answer.
    bool clickMayAnswer() const;

private:
    const Clock& clock_;
    // Uptime since which the question has been shown focused, unchanged; none while unfocused.
    std::optional<double> focusedSince_;
    // Uptime at which the question on screen last changed to another phone.
    std::optional<double> replacedAt_;
};

}  // namespace quarn
