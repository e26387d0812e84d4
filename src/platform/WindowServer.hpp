#pragma once

#include "base/Rect.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// The window server's display identifier.
using DisplayId = std::uint32_t;

// What the window server tells about the displays it currently drives.
//
// Contract: called on the main thread (and on the capture queue by the components that stream
// a display); every call reads the window server afresh, nothing is cached. Identifiers stay
// the same for as long as a display stays connected.
class WindowServer {
public:
    struct Display {
        DisplayId id = 0;
        // The display's persistent UUID in its textual form. None when the window server has no
        // UUID for the display; empty when it has one but no text for it.
        std::optional<std::string> uuid;
        // Global display coordinates: points, origin at the main display's top-left corner.
        Rect bounds;
        bool isMain = false;
        // The screen built into the computer (a notebook's panel, an all-in-one's screen).
        bool isBuiltIn = false;
        // The vendor number of the display's identity; virtual displays carry their creator's.
        std::uint32_t vendorNumber = 0;
    };

    virtual ~WindowServer() = default;

    // The active displays (those drawn to, mirrored ones included), in the window server's
    // order. Empty when there are none or the window server cannot be reached.
    virtual std::vector<Display> activeDisplays() = 0;
};

}  // namespace quarn
