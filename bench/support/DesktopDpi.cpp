#include "support/DesktopDpi.hpp"

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quarn::bench {

bool setDesktopDpi(const std::string& displayName, int dpi)
{
    ::Display* x = XOpenDisplay(displayName.c_str());
    if (!x) return false;
    const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, "RESOURCE_MANAGER", False), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

}  // namespace quarn::bench
