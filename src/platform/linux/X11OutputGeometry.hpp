#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct _XDisplay;

namespace quarn::linux_desktop {

// Where one active RandR output shows on the root window, in root pixels.
struct X11OutputRect {
    std::uint32_t output = 0;  // the RROutput, which is also the display's identifier
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const X11OutputRect&) const = default;
};

// Every output that drives a CRTC with a mode (the same outputs the window server calls
// active), in RandR's order. Empty when RandR 1.2 is missing. The caller holds the connection
// and absorbs protocol errors (X11ErrorScope): a configuration that changes during the query
// yields what could be read.
std::vector<X11OutputRect> activeOutputRects(_XDisplay* display);

// The given output's rectangle while it is active.
std::optional<X11OutputRect> activeOutputRect(_XDisplay* display, std::uint32_t output);

}  // namespace quarn::linux_desktop
