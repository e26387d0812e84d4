#include "support/ScreenLayout.hpp"

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>

namespace quarn::bench {

std::optional<Rect> phoneDisplayArea(linux_desktop::X11WindowServer& windowServer)
{
    std::optional<Rect> shown;
    for (DisplayId id : windowServer.onlineDisplays()) {
        if (id != windowServer.mainDisplay()) shown = windowServer.bounds(id);
    }
    return shown;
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
