#pragma once

#include "base/Clock.hpp"
#include "base/Point.hpp"

#include <map>
#include <set>
#include <vector>

namespace quarn::linux_desktop {

// The frame moves this process asked the window manager for and has not yet seen carried out.
// A manager may lag seconds behind a change of the displays (openbox stalls after RandR
// changes, the more so the more outputs there are), and a request names where the frame goes,
// not by how much: a later change must shift a window from where the manager will put it, not
// from where it still shows it, or the first shift is lost and the windows drift session after
// session. The manager carries out the requests in order: a frame still where it was before
// them, or at a place asked before the last, has not been through them all, however long that
// takes. The manager may also move the frame by itself meanwhile (after a change of the
// displays) and carry out the requests afterwards, so a frame seen elsewhere still goes where it
// was asked, until the manager has had its time.
class X11PendingMoves {
public:
    using Window = unsigned long;

    // A manager carries out a request within this time once it has caught up with the changes
    // of the displays (openbox with 16 outputs: up to 2.8 s).
    static constexpr double kManagerLagSeconds = 5;
    // The requests remembered for one frame; older ones only tell a manager that is behind.
    static constexpr std::size_t kMaxRequests = 16;

    explicit X11PendingMoves(const Clock& clock) : clock_(clock) {}

    // Where the frame, now at `now`, stands once the manager has done all it was asked: the last
    // place asked while the manager has not been through the requests (the frame shows where it
    // was before them or at an earlier place asked), or shows elsewhere within the manager's time
    // since the latest request; `now` when nothing is pending, the frame shows at the last place
    // (then nothing is pending any more) or it was moved elsewhere after that time.
    Point settled(Window window, Point now);
    // The manager was asked now to move the frame, which shows at `now`, to `to`.
    void asked(Window window, Point now, Point to);
    // Forgets the windows that are not among `windows` (gone or unmanaged).
    void keepOnly(const std::set<Window>& windows);

private:
    struct Pending {
        Point before;               // where the frame showed before the first of the requests
        std::vector<Point> places;  // the places asked, in order; the last one last
        double askedAt = 0;         // when the latest was asked, in uptime seconds
    };
    const Clock& clock_;
    std::map<Window, Pending> pending_;
};

}  // namespace quarn::linux_desktop
