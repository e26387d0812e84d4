#include "platform/linux/X11ArrivalBarriers.hpp"

#include "platform/linux/X11MotionEvents.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace quarn::linux_desktop {

std::unique_ptr<X11ArrivalBarriers> X11ArrivalBarriers::make(_XDisplay* display)
{
    if (!hasPointerBarriers(display)) return nullptr;
    return std::unique_ptr<X11ArrivalBarriers>(new X11ArrivalBarriers(display));
}

X11ArrivalBarriers::~X11ArrivalBarriers()
{
    remove();
}

void X11ArrivalBarriers::remove()
{
    for (unsigned long& barrier : barriers_) {
        if (barrier) XFixesDestroyPointerBarrier(display_, barrier);
        barrier = 0;
    }
}

void X11ArrivalBarriers::surround(int x, int y, int width, int height)
{
    remove();
    if (width <= 0 || height <= 0) return;
    const int right = x + width;
    const int bottom = y + height;
    const Window root = DefaultRootWindow(display_);
    // Each side lets through the moves that leave the rectangle across it.
    barriers_[0] = XFixesCreatePointerBarrier(display_, root, x, y, x, bottom, BarrierNegativeX, 0, nullptr);
    barriers_[1] = XFixesCreatePointerBarrier(display_, root, right, y, right, bottom, BarrierPositiveX, 0, nullptr);
    barriers_[2] = XFixesCreatePointerBarrier(display_, root, x, y, right, y, BarrierNegativeY, 0, nullptr);
    barriers_[3] = XFixesCreatePointerBarrier(display_, root, x, bottom, right, bottom, BarrierPositiveY, 0, nullptr);
}

bool X11ArrivalBarriers::letThrough(int eventType, const void* barrierEvent)
{
    if (eventType != XI_BarrierHit) return false;
    const auto& event = *static_cast<const XIBarrierEvent*>(barrierEvent);
    if (std::find(barriers_.begin(), barriers_.end(), event.barrier) == barriers_.end()) return false;
    // Hits after the release report the pointer passing: it is on its way already.
    if ((event.flags & XIBarrierPointerReleased) == 0) {
        XIBarrierReleasePointer(display_, event.deviceid, event.barrier, event.eventid);
    }
    return true;
}

}  // namespace quarn::linux_desktop
