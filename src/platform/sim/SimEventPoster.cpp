#include "platform/sim/SimEventPoster.hpp"

namespace quarn::sim {

bool SimEventPoster::postKey(const KeyboardEvent& event, EventTapLocation tap)
{
    if (!canMakeEvents_) return false;
    log_.push_back({event, tap});
    return true;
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
    log_.push_back({CursorWarp{location}, EventTapLocation::hid});
    cursor_ = location;
}

std::optional<Point> SimEventPoster::cursorLocation()
{
    if (!cursorReadable_) return std::nullopt;
    return cursor_;
}

}  // namespace quarn::sim
