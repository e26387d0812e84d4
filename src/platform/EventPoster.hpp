#pragma once

#include "base/Point.hpp"
#include "platform/EventFlags.hpp"

#include <cstdint>
#include <optional>

namespace quarn {

// Where a posted event enters the desktop's event stream: `hid` as if it came from a hardware
// keyboard or mouse (below every event tap), `session` where the login session's events enter.
enum class EventTapLocation : std::uint8_t { hid = 0, session = 1 };

// The mouse event types that are posted, with their platform values.
enum class MouseEventType : std::uint8_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
};

enum class MouseButton : std::uint8_t { left = 0, right = 1 };

// A key change. `keyCode` is a Mac virtual key code. A flags-changed event reports a modifier
// key going down or up; `flags` then holds the modifiers held after the change.
struct KeyboardEvent {
    std::uint16_t keyCode = 0;
    bool down = false;
    bool flagsChanged = false;
    bool autoRepeat = false;
    EventFlags flags = 0;

    friend bool operator==(const KeyboardEvent&, const KeyboardEvent&) = default;
};

// A mouse event at `location` (global display coordinates). `clickState` is the count of clicks
// in a multi-click; none leaves it unset.
struct MouseEvent {
    MouseEventType type = MouseEventType::mouseMoved;
    Point location;
    MouseButton button = MouseButton::left;
    std::optional<std::int64_t> clickState;
    EventFlags flags = 0;

    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// A scroll in pixels on two wheels: `vertical` (wheel 1, positive scrolls up) and `horizontal`
// (wheel 2, positive scrolls left).
struct ScrollEvent {
    std::int32_t vertical = 0;
    std::int32_t horizontal = 0;
    EventFlags flags = 0;

    friend bool operator==(const ScrollEvent&, const ScrollEvent&) = default;
};

// Injects input into the desktop as if it came from a keyboard and mouse, and tells where the
// cursor is.
//
// Contract: called on the main thread only. Coordinates are global display coordinates (points,
// origin at the main display's top-left corner, y growing downwards), the same as
// WindowServer's display bounds. The post operations return false when the event could not be
// made or handed to the desktop; nothing was posted then. Posting a mouse event moves the
// cursor to its location. Key codes the desktop has no key for are not posted (false).
class EventPoster {
public:
    virtual ~EventPoster() = default;

    virtual bool postKey(const KeyboardEvent& event, EventTapLocation tap) = 0;
    virtual bool postMouse(const MouseEvent& event, EventTapLocation tap) = 0;
    virtual bool postScroll(const ScrollEvent& event, EventTapLocation tap) = 0;

    // Puts the lock keys (Caps Lock, Num Lock) back as they were before the first key posted
    // since the last call that toggles one; nothing when none was posted. Called by whoever
    // posted keys when it lets go of everything, so that a lock left on does not outlive it.
    virtual void restoreLocks() = 0;

    // Moves the cursor without posting a mouse event.
    virtual void warpCursor(Point location) = 0;

    // Where the cursor is now; none when it cannot be read.
    virtual std::optional<Point> cursorLocation() = 0;

    // The user's double-click interval in seconds.
    virtual double doubleClickInterval() = 0;
};

}  // namespace quarn
