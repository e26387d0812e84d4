#pragma once

#include "base/Point.hpp"
#include "base/Rect.hpp"

#include <optional>
#include <vector>

struct _XDisplay;

namespace quarn::linux_desktop {

class X11PendingMoves;

// What the user sees must not move when a display is added or removed. X's root window has no
// negative coordinates, so a display placed left of or above the main display (or beside it
// and taller) moves the main display's origin on the root; and windows on a display that goes
// would be left where no display shows them. A keeper, run while the server is grabbed for the
// change, moves every top-level window and the pointer by the main display's shift, and first
// brings those on a display that goes onto the main display, at the same place relative to it
// as far as they fit (as desktops do when a monitor is unplugged).
//
// Windows the window manager manages are moved by asking it (_NET_MOVERESIZE_WINDOW), which it
// does as soon as the grab ends; other top-level windows are moved at once. Desktop windows
// (_NET_WM_WINDOW_TYPE_DESKTOP) follow the screen by themselves and are left alone. The pointer
// is looked at before the change: the server pushes it onto a display that stays on.
//
// A manager may carry out the moves late (seconds, after a change of the displays): with
// `pending` the keeper shifts each managed window from where the manager will put it once it
// has done what it was asked before, so that each change moves a window by its own shift only.
// With `shown` (the displays after the change, in root coordinates) a window that would meet
// none of them comes onto the main display instead, as far as it fits.
class X11WindowKeeper {
public:
    // `mainBefore` and `gone` (the displays that go) in root coordinates before the change;
    // `shift` is the main display's move on the root.
    X11WindowKeeper(Rect mainBefore, Point shift, std::vector<Rect> gone, std::vector<Rect> shown = {},
                    X11PendingMoves* pending = nullptr);

    // Nothing to move.
    bool idle() const { return shift_.x == 0 && shift_.y == 0 && gone_.empty(); }
    // Where a window's frame (or, with no size, the pointer) goes from `at`.
    Point destination(const Rect& at) const;

    // Both under the connection's lock, inside an X11ErrorScope, while the server is grabbed:
    // before the displays change, and after.
    void before(_XDisplay* x);
    void after(_XDisplay* x);
    // `after` ran: the windows and the pointer were moved.
    bool moved() const { return moved_; }

private:
    Rect mainBefore_;
    Point shift_;
    std::vector<Rect> gone_;
    std::vector<Rect> shown_;
    X11PendingMoves* pending_;
    std::optional<Point> pointer_;
    bool moved_ = false;
};

}  // namespace quarn::linux_desktop
