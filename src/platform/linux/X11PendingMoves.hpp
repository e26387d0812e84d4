#pragma once

#include "base/Point.hpp"

#include <map>
#include <set>
#include <vector>

namespace quarn::linux_desktop {

// The frame moves this process asked the window manager for and has not yet seen carried out.
// A manager may lag seconds behind a change of the displays (openbox stalls after RandR
// changes), and a request names where the frame goes, not by how much: a later change must shift
// a window from where the manager will put it, not from where it still shows it, or the first
// shift is lost and the windows drift session after session.
class X11PendingMoves {
public:
    using Window = unsigned long;

    // Where the frame, now at `now`, stands once the manager has done all it was asked: the last
    // place asked while it still shows where it was or an earlier place asked; `now` when
    // nothing is pending or it was moved elsewhere since (then nothing is pending any more).
    Point settled(Window window, Point now);
    // The manager was asked to move the frame, now at `now`, to `to`.
    void asked(Window window, Point now, Point to);
    // Forgets the windows that are not among `windows` (gone or unmanaged).
    void keepOnly(const std::set<Window>& windows);

private:
    struct Pending {
        Point from;
        std::vector<Point> to;  // in the order asked
    };
    std::map<Window, Pending> pending_;
};

}  // namespace quarn::linux_desktop
