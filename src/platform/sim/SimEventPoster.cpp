/*
 * Logs input events with their tap and applies their effect on the simulated cursor and lock keys.
 * The first lock toggle saves the lock state, which restoreLocks puts back.
 */
#include "platform/sim/SimEventPoster.hpp"

namespace quarn::sim {

namespace {

constexpr std::uint16_t kCapsLock = 57;
constexpr std::uint16_t kNumLock = 71;

}  // namespace

bool SimEventPoster::postKey(const KeyboardEvent& event, EventTapLocation tap)
{
    if (!canMakeEvents_) return false;
    log_.push_back({event, tap});
    if (event.down && (event.keyCode == kCapsLock || event.keyCode == kNumLock)) {
        // Saved once, before the first toggle: if nothing was locked, key-downs of 57 and 71 lock
        // both, and restoreLocks returns to the empty set.
        if (!lockedBefore_) lockedBefore_ = locked_;
        if (!locked_.erase(event.keyCode)) locked_.insert(event.keyCode);
    }
    return true;
}

void SimEventPoster::restoreLocks()
{
    if (!lockedBefore_) return;
    locked_ = *lockedBefore_;
    // Clearing the saved state lets the next toggle save afresh.
    lockedBefore_.reset();
}

bool SimEventPoster::postMouse(const MouseEvent& event, EventTapLocation tap)
{
    if (!canMakeEvents_) return false;
    log_.push_back({event, tap});
    cursor_ = event.location;
    return true;
}

bool SimEventPoster::postScroll(const ScrollEvent& event, EventTapLocation tap)
{
    if (!canMakeEvents_) return false;
    log_.push_back({event, tap});
    return true;
}

void SimEventPoster::warpCursor(Point location)
{
    // A warp is logged and moves the cursor even while events can't be made.
    log_.push_back({CursorWarp{location}, EventTapLocation::hid});
    cursor_ = location;
}

std::optional<Point> SimEventPoster::cursorLocation()
{
    if (!cursorReadable_) return std::nullopt;
    return cursor_;
}

}  // namespace quarn::sim
