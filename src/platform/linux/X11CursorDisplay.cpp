/*
 * Hides and shows the X cursor through XFixes requests on the root window, doing nothing when no
 * server with XFixes 4 answers.
 */
#include "platform/linux/X11CursorDisplay.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace quarn::linux_desktop {

X11CursorDisplay::X11CursorDisplay(std::string displayName) : connection_(std::move(displayName))
{}

_XDisplay* X11CursorDisplay::connection()
{
    ::Display* d = connection_.get();
    if (!d) return nullptr;
    int event = 0;
    int error = 0;
    // Goes in as the version asked for and comes back as the one the server offers.
    int major = 4;
    int minor = 0;
    if (!XFixesQueryExtension(d, &event, &error) || !XFixesQueryVersion(d, &major, &minor) || major < 4) {
        connection_.disconnect();
        return nullptr;
    }
    return d;
}

void X11CursorDisplay::hide()
{
    if (::Display* d = connection()) {
        XFixesHideCursor(d, DefaultRootWindow(d));
        // No reply is awaited, so without this the request could linger in Xlib's output buffer.
        XFlush(d);
    }
}

void X11CursorDisplay::show()
{
    if (::Display* d = connection()) {
        XFixesShowCursor(d, DefaultRootWindow(d));
        XFlush(d);
    }
}

}  // namespace quarn::linux_desktop
