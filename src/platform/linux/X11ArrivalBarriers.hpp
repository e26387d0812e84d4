#pragma once

#include <array>
#include <memory>

struct _XDisplay;

namespace quarn::linux_desktop {

// XFixes pointer barriers along the four sides of a rectangle of the root window, each holding
// back a pointer that is moved into the rectangle and letting every move out of it pass. The
// XInput 2.3 event of a held pointer tells its owner that the pointer arrives, and the pointer is
// let through at once: it waits for one turn of the owner's event loop, and a mouse moving
// anywhere else sends nothing. Only relative moves (a mouse) meet barriers: a warp or an absolute
// move (a tablet, XTest's absolute motion) passes them untold.
//
// Contract: used on one thread with its connection, whose owner selects the barrier events on
// the root window (X11MotionEvents) and absorbs protocol errors (X11ErrorScope).
class X11ArrivalBarriers {
public:
    // None when the server lacks XFixes 5 or XInput 2.3 (or the connection named an older
    // XInput version before: the server keeps the first one named).
    static std::unique_ptr<X11ArrivalBarriers> make(_XDisplay* display);
    ~X11ArrivalBarriers();

    X11ArrivalBarriers(const X11ArrivalBarriers&) = delete;
    X11ArrivalBarriers& operator=(const X11ArrivalBarriers&) = delete;

    // The barriers around this rectangle (root pixels), in place of the ones before.
    void surround(int x, int y, int width, int height);
    // Takes an XInput barrier event (XI_BarrierHit's data): true when it held the pointer back at
    // one of these barriers, which then lets it through.
    bool letThrough(int eventType, const void* barrierEvent);
    // The connection broke: the barriers went with it, and nothing is asked of it any more.
    void serverGone() { barriers_.fill(0); }

private:
    explicit X11ArrivalBarriers(_XDisplay* display) : display_(display) {}
    void remove();

    _XDisplay* display_;
    std::array<unsigned long, 4> barriers_{};
};

}  // namespace quarn::linux_desktop
