/*
 * Stores start times and compares them with the clock when asked, so no timer runs.
 */
#include "app/AnswerKeyGate.hpp"

namespace quarn {

void AnswerKeyGate::focusChanged(bool focused)
{
    // A repeated focus report keeps the first start time, so it does not prolong the wait.
    if (!focused) focusedSince_.reset();
    else if (!focusedSince_) focusedSince_ = clock_.uptime();
}

void AnswerKeyGate::questionChanged()
{
    if (focusedSince_) focusedSince_ = clock_.uptime();
}

bool AnswerKeyGate::keyMayAnswer() const
{
    return focusedSince_ && clock_.uptime() - *focusedSince_ >= kFocusedSeconds;
}

void AnswerKeyGate::questionReplaced()
{
    replacedAt_ = clock_.uptime();
}

bool AnswerKeyGate::clickMayAnswer() const
{
    return !replacedAt_ || clock_.uptime() - *replacedAt_ >= kFocusedSeconds;
}

}  // namespace quarn
