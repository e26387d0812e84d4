#pragma once

#include "base/Clock.hpp"
#include "base/Point.hpp"

#include <map>
#include <set>

namespace quarn::linux_desktop {

// The frame moves this process asked the window manager for and has not yet seen carried out.
// A manager may lag seconds behind a change of the displays (openbox stalls after RandR
// changes), and a request names where the frame goes, not by how much: a later change must shift
// a window from where the manager will put it, not from where it still shows it, or the first
// shift is lost and the windows drift session after session. The manager may also move the frame
// by itself meanwhile (after a change of the displays) and carry out the requests afterwards, so
// a frame seen elsewhere still goes where it was asked, until the manager has had its time.
class X11PendingMoves {
public:
    using Window = unsigned long;

    // A manager carries out a request within this time (openbox with 16 outputs: up to 2.8 s).
    static constexpr double kManagerLagSeconds = 5;

    explicit X11PendingMoves(const Clock& clock) : clock_(clock) {}

    // Where the frame, now at `now`, stands once the manager has done all it was asked: the last
    // place asked, until the frame shows there (then nothing is pending any more) or the
    // manager's time since the latest request is over; `now` when nothing is pending or the
    // frame was moved elsewhere after that time.
    Point settled(Window window, Point now);
    // The manager was asked now to move the frame to `to`.
    void asked(Window window, Point to);
    // Forgets the windows that are not among `windows` (gone or unmanaged).
    void keepOnly(const std::set<Window>& windows);

private:
    struct Pending {
        Point last;          // the latest place asked
        double askedAt = 0;  // when, in uptime seconds
    };
    const Clock& clock_;
    std::map<Window, Pending> pending_;
};

}  // namespace quarn::linux_desktop
