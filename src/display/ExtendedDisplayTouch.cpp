// The phone's touches (handed to the touch mapper), swipes, keys and pointer on the shown
// display, its snapshot requests, and the watch of whether the cursor is on that display.
#include "display/ExtendedDisplay.hpp"

namespace quarn {

ExtendedDisplay::Companions ExtendedDisplay::builtInCompanions()
{
    // The companions live inside this object, so they may hold it plainly.
    Companions companions;
    companions.touch = [this](const TouchEvent& touch) { handle(touch); };
    companions.key = [this](const KeyEvent& key) { remoteInput_.key(key); };
    companions.pointer = [this](const PointerEvent& pointer) { remoteInput_.pointer(pointer); };
    companions.gesture = [this](SwipeGesture gesture) { remoteInput_.gesture(gesture); };
    companions.snapshotRequest = [this] { session_->replySnapshot(); };
    companions.watchCursor = [this](std::optional<DisplayId> displayID) { watchCursor(displayID); };
    companions.startPlacer = [this](DisplayId displayID) { placer_.start(displayID); };
    companions.stopPlacer = [this] { placer_.stop(); };
    companions.releaseInput = [this] { remoteInput_.releaseAll(); };
    return companions;
}

std::optional<Rect> ExtendedDisplay::boundsOf(DisplayId displayID) const
{
    if (!services_.platform.windowServer) return std::nullopt;
    for (const auto& display : services_.platform.windowServer->activeDisplays()) {
        if (display.id == displayID) return display.bounds;
    }
    return std::nullopt;
}

void ExtendedDisplay::handle(const TouchEvent& touch)
{
    const std::optional<DisplayId> display = session_->display();
    if (!display) return;
    auto bounds = boundsOf(*display);
    if (!bounds) return;
    touchMapper_.handle(touch, *bounds);
}

void ExtendedDisplay::watchCursor(std::optional<DisplayId> displayID)
{
    cursorTimer_.cancel();
    cursorTimer_ = {};
    if (!displayID) return;
    cursorTimer_ = services_.main.every(kCursorWatchIntervalSeconds, [weak = weak_from_this(), id = *displayID] {
        auto self = weak.lock();
        if (!self || !self->services_.platform.eventPoster) return;
        auto location = self->services_.platform.eventPoster->cursorLocation();
        if (!location) return;
        auto bounds = self->boundsOf(id);
        bool inside = bounds && bounds->contains(*location);
        if (inside == self->cursorOnPhone_) return;
        self->cursorOnPhone_ = inside;
        call(self->notices_.iconStateChanged);
    });
}

}  // namespace quarn
