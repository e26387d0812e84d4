#pragma once

#include "base/Point.hpp"
#include "platform/linux/RandrChangeWatch.hpp"

#include <optional>

struct _XDisplay;

namespace quarn::linux_desktop {

class X11Connection;

// Global display coordinates are relative to the main display (RandR's primary output, else
// the first output that drives a CRTC and is not one of the program's displays, as the window
// server takes it); X's root coordinates are relative to the root window.
// This keeps the main display's top-left corner in root coordinates for one connection, read
// when the displays change (RandrChangeWatch) and answered from memory in between, so that
// turning coordinates over costs no round trip. The connection must select no events of its
// own. Called under the connection's lock.
class X11MainDisplay {
public:
    // (0, 0) without RandR, without an active output or without a server.
    Point origin(X11Connection& connection);

    // Reads the origin from the server now, for a connection whose events the caller handles
    // itself.
    static Point read(_XDisplay* display);

private:
    RandrChangeWatch watch_;
    Point origin_;
};

// A global coordinate moved by the origin's `offset` into root coordinates, clamped into X's
// 16-bit range; none when it is not a finite number.
std::optional<int> rootCoordinate(double global, double offset);

}  // namespace quarn::linux_desktop
