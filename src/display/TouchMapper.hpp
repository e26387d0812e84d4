#pragma once

#include "base/Clock.hpp"
#include "display/WindowMover.hpp"
#include "platform/EventPoster.hpp"
#include "transport/wire/TouchEvent.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace quarn {

// Turns the phone's touches on the shown display into the desktop's mouse: a touch-down
// clicks (counting multi-clicks by time and distance), a move drags or moves, a scroll warps
// the cursor and scrolls, and a touch-down on a window's edge grabs it through the mover, so
// that the moves resize the window or, when it hardly moved, the touch becomes one click.
// Main thread.
class TouchMapper {
public:
    // A second touch-down nearer than this to the first (and within the double-click
    // interval) continues a multi-click; a grabbed edge moved less than this is still a click.
    static constexpr double kMultiClickDistance = 8;
    static constexpr double kClickSlop = 4;

    // `poster` may be none: then touches post nothing.
    TouchMapper(std::shared_ptr<EventPoster> poster, WindowMover& mover, const Clock& clock);

    // A touch on the display that has `bounds`; its position is a fraction of them.
    void handle(const TouchEvent& touch, const Rect& bounds);
    // Lifts a touch that is still down: the drag's button, a grabbed window edge.
    void release();
    // A touch is down: the drag's button is held or a window edge is grabbed.
    bool holding() const { return dragging_ || mover_.isResizing(); }

private:
    void touchDown(Point point, const TouchEvent& touch, const Rect& bounds);
    void post(MouseEventType type, Point point, std::optional<std::int64_t> clickState);

    std::shared_ptr<EventPoster> poster_;
    WindowMover& mover_;
    const Clock& clock_;
    // A phone touch holds the left mouse button.
    bool dragging_ = false;
    // The latest touch-down that became a click: uptime in seconds and point.
    struct TouchDown {
        double time = 0;
        Point point;
    };
    TouchDown lastDown_;
    // The click owed by a touch that grabbed a window edge and has not moved away yet.
    std::optional<Point> pendingClick_;
    std::int64_t clickCount_ = 1;
};

}  // namespace quarn
