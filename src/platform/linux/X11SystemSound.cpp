/*
 * Rings the bell and flushes it out at once; without a connection, does nothing.
 */
#include "platform/linux/X11SystemSound.hpp"

#include <X11/Xlib.h>

namespace quarn::linux_desktop {

void X11SystemSound::beep()
{
    if (::Display* d = connection_.get()) {
        XBell(d, 0);
        XFlush(d);
    }
}

}  // namespace quarn::linux_desktop
