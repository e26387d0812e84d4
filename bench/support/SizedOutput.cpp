#include "support/SizedOutput.hpp"

#include <string>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace quarn::bench {

std::uint32_t sizedOutput(testing::XorgDummyServer& server, int width, int height)
{
    const std::string mode = "sized" + std::to_string(width) + "x" + std::to_string(height);
    // 60 Hz timings do not matter to the dummy driver; only the size does.
    const testing::XorgDummyServer::Mode sized{mode,
                                               {"200", std::to_string(width), std::to_string(width + 8),
                                                std::to_string(width + 16), std::to_string(width + 24),
                                                std::to_string(height), std::to_string(height + 1),
                                                std::to_string(height + 2), std::to_string(height + 3)}};
    // The mode is made once; a later call only switches to it again.
    if (!server.showMode("DUMMY0", sized, {"--pos", "0x0"}) &&
        !server.xrandr({"--output", "DUMMY0", "--mode", mode, "--pos", "0x0"})) {
        return 0;
    }
    ::Display* x = XOpenDisplay(server.displayName().c_str());
    if (!x) return 0;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    std::uint32_t found = 0;
    for (int i = 0; resources && i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(x, resources, resources->outputs[i]);
        if (info && std::string(info->name, static_cast<std::size_t>(info->nameLen)) == "DUMMY0") {
            found = static_cast<std::uint32_t>(resources->outputs[i]);
        }
        if (info) XRRFreeOutputInfo(info);
    }
    if (resources) XRRFreeScreenResources(resources);
    XCloseDisplay(x);
    return found;
}

}  // namespace quarn::bench
