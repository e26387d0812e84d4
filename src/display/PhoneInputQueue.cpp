/*
 * Hands input from one thread to another under a single lock. `add` folds an event into the last
 * entry or appends it, and `takeAll` empties the queue in one step. Both change `takeScheduled_`
 * under that lock, so an event added just after a take asks for a new job and is not stranded.
 */
#include "display/PhoneInputQueue.hpp"

#include <utility>

namespace quarn {

namespace {

bool isTouchMove(const PhoneInputQueue::Event& event)
{
    auto* touch = std::get_if<TouchEvent>(&event);
    return touch && touch->phase == TouchEvent::Phase::move;
}

bool isPointerMove(const PhoneInputQueue::Event& event)
{
    auto* pointer = std::get_if<PointerEvent>(&event);
    return pointer && pointer->kind == PointerEvent::Kind::move;
}

// Folds `later` into `waiting` when both are moves of the same kind.
bool fold(PhoneInputQueue::Event& waiting, const PhoneInputQueue::Event& later)
{
    if (isTouchMove(waiting) && isTouchMove(later)) {
        waiting = later;
        return true;
    }
    if (isPointerMove(waiting) && isPointerMove(later)) {
        auto& sum = std::get<PointerEvent>(waiting);
        const auto& next = std::get<PointerEvent>(later);
        // Trackpad moves are relative, so distances of 3 and then 4 must reach the desktop as 7.
        sum.dx += next.dx;
        sum.dy += next.dy;
        return true;
    }
    return false;
}

}  // namespace

PhoneInputQueue::Added PhoneInputQueue::add(const Event& event)
{
    std::lock_guard lock(lock_);
    // Just the last entry is tried, so move, down, move stays three entries in order. Folding
    // comes before the capacity check: a full queue still accepts a move that folds.
    if (events_.empty() || !fold(events_.back(), event)) {
        if (events_.size() >= kCapacity) return Added::full;
        events_.push_back(event);
    }
    if (takeScheduled_) return Added::waiting;
    takeScheduled_ = true;
    return Added::scheduleTake;
}

std::deque<PhoneInputQueue::Event> PhoneInputQueue::takeAll()
{
    std::lock_guard lock(lock_);
    takeScheduled_ = false;
    return std::exchange(events_, {});
}

}  // namespace quarn
