#pragma once

#include "base/Point.hpp"
#include "base/Rect.hpp"

#include <vector>

namespace quarn::linux_desktop {

// Where the user's displays are meant to be after another program's change, for a display the
// user made pan. This process moves such a display's panning area with it when it shifts the
// desktop for a phone's display (the X server keeps a CRTC within its panning area). xrandr, for
// any change, moves every output it sets by the same amount so that their top-left corner is at
// the root's origin; the server then keeps the panning display where this process put it while
// the others move, and a display placed beside it lands out of line with it. Such a display,
// found still at the panning area this process gave it after the displays changed, is taken to
// be where xrandr sent it: moved by the corner this process had left the CRTCs at.
class X11HeldPanning {
public:
    // An active CRTC on the root (its panning area where it has one of the user's).
    struct Crtc {
        unsigned long id = 0;
        Rect area;
        bool pans = false;

        friend bool operator==(const Crtc&, const Crtc&) = default;
    };

    // Notes where this process left the active CRTCs.
    void placed(std::vector<Crtc> crtcs);
    // Where each of `now` (as read) is meant to be, in the same order.
    std::vector<Point> placesOf(const std::vector<Crtc>& now) const;
    // The server went away, and what this process placed on it.
    void forget() { placed_.clear(); }

private:
    std::vector<Crtc> placed_;
};

}  // namespace quarn::linux_desktop
