#include "support/ScreenLayout.hpp"

#include <algorithm>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>

namespace quarn::bench {

namespace {

// Where the main display (`main` true) or the display beside it is on the root window.
std::optional<Rect> displayArea(linux_desktop::X11WindowServer& windowServer, bool main)
{
    // The window server's places are relative to the main display; the root window's start at
    // the top-left corner of all the displays.
    std::optional<Rect> shown;
    double left = 0;
    double top = 0;
    for (DisplayId id : windowServer.onlineDisplays()) {
        const std::optional<Rect> bounds = windowServer.bounds(id);
        if (!bounds) continue;
        left = std::min(left, bounds->x);
        top = std::min(top, bounds->y);
        if ((id == windowServer.mainDisplay()) == main) shown = bounds;
    }
    if (shown) {
        shown->x -= left;
        shown->y -= top;
    }
    return shown;
}

}  // namespace

std::optional<Rect> phoneDisplayArea(linux_desktop::X11WindowServer& windowServer)
{
    return displayArea(windowServer, false);
}

std::optional<Rect> mainDisplayArea(linux_desktop::X11WindowServer& windowServer)
{
    return displayArea(windowServer, true);
}

void movePointer(const std::string& displayName, int x, int y)
{
    if (::Display* display = XOpenDisplay(displayName.c_str())) {
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XSync(display, False);
        XCloseDisplay(display);
    }
}

}  // namespace quarn::bench
