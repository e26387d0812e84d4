#pragma once

#include "base/Clock.hpp"
#include "base/Point.hpp"

#include <limits>
#include <map>
#include <set>
#include <vector>

namespace quarn::linux_desktop {

// The frame moves this process asked the window manager for and has not yet seen carried out.
// A manager may lag seconds behind a change of the displays (openbox stalls after RandR
// changes, the more so the more outputs there are: 16 outputs, up to 10 s), and a request
// names where the frame goes, not by how much: a later change must shift a window from where the
// manager will put it, not from where it still shows it, or the shift is lost and the windows
// drift session after session.
//
// The manager carries out the requests in the order they were made, each change's together, so
// the frames tell how far it has got: a frame still where it was before its requests, or at a
// place asked before the last, has not been through them all, and neither has the manager been
// through that change's requests for other frames. The manager may also move a frame by itself
// meanwhile (after a change of the displays) and carry out the requests afterwards, so a frame
// seen elsewhere still goes where it was asked while the manager is behind, or has had less than
// its usual time since.
class X11PendingMoves {
public:
    using Window = unsigned long;

    // A manager that has caught up carries out a request within this time (openbox with 16
    // outputs: up to 2.8 s).
    static constexpr double kManagerLagSeconds = 5;
    // A frame that shows where it was before its requests for this long is one the manager does
    // not move (as one that is maximized): it no longer tells that the manager is behind.
    static constexpr double kManagerBacklogSeconds = 30;
    // The requests remembered for one frame; older ones only tell a manager that is behind.
    static constexpr std::size_t kMaxRequests = 16;

    explicit X11PendingMoves(const Clock& clock) : clock_(clock) {}

    // Where each frame (at the place given) stands once the manager has done all it was asked:
    // the last place asked while the manager has not been through the requests, or shows it
    // elsewhere within its usual time; where it shows when nothing is pending, it shows at the
    // last place (then nothing is pending any more) or it was moved elsewhere after the manager
    // was through. The requests made after this call are those of the next change.
    std::map<Window, Point> settled(const std::map<Window, Point>& frames);
    // The manager was asked now to move the frame, which shows at `now`, to `to`.
    void asked(Window window, Point now, Point to);
    // Forgets the windows that are not among `windows` (gone or unmanaged).
    void keepOnly(const std::set<Window>& windows);

private:
    struct Request {
        Point place;
        unsigned change = 0;  // the change of the displays it was made for
    };
    struct Pending {
        Point before;                   // where the frame showed before the first of the requests
        std::vector<Request> requests;  // in order; the last one last
        double askedAt = 0;             // when the latest was made, in uptime seconds
        double firstAskedAt = 0;        // when the first of them was made
    };
    static constexpr unsigned kNoChange = std::numeric_limits<unsigned>::max();

    // The request the frame shows the outcome of, unless that is unclear (a frame asked back
    // where it was); none when it shows elsewhere or where it was before.
    static std::vector<Request>::const_iterator shown(const Pending& pending, Point now);
    Point settledOne(Window window, Point now, unsigned behindSince);

    const Clock& clock_;
    std::map<Window, Pending> pending_;
    unsigned change_ = 1;
    // The latest change whose requests the manager has been seen to carry out.
    unsigned carriedOut_ = 0;
};

}  // namespace quarn::linux_desktop
