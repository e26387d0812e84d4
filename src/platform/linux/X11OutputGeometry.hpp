#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct _XDisplay;

namespace quarn::linux_desktop {

// Display identifiers of RandR 1.5 monitors over no output (the regions of the framebuffer that
// stand for a display where no spare output is left): the monitor's name atom with this bit set,
// which no XID has. Every other display is an output, identified by its RROutput.
inline constexpr std::uint32_t kMonitorDisplayTag = 0x80000000;

// Where one display shows on the root window, in root pixels.
struct X11OutputRect {
    std::uint32_t output = 0;  // the display's identifier: an RROutput, or a tagged monitor name
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const X11OutputRect&) const = default;
};

// Every output that drives a CRTC with a mode (the same outputs the window server calls
// active), in RandR's order, then every monitor over no output (RandR 1.5). Empty when RandR
// 1.2 is missing. The caller holds the connection and absorbs protocol errors (X11ErrorScope):
// a configuration that changes during the query yields what could be read.
std::vector<X11OutputRect> displayRects(_XDisplay* display);

// The given display's rectangle while it is active.
std::optional<X11OutputRect> displayRect(_XDisplay* display, std::uint32_t id);

}  // namespace quarn::linux_desktop
