#pragma once

#include "base/Point.hpp"

#include <optional>

struct _XDisplay;

namespace quarn::linux_desktop {

// Global display coordinates are relative to the main display (RandR's primary output, else
// the first output that drives a CRTC); X's root coordinates are relative to the root window.
// This is the main display's top-left corner in root coordinates, (0, 0) without RandR or
// without an active output. Call under the connection's lock.
Point mainDisplayOrigin(_XDisplay* display);

// A global coordinate moved by the origin's `offset` into root coordinates, clamped into X's
// 16-bit range; none when it is not a finite number.
std::optional<int> rootCoordinate(double global, double offset);

}  // namespace quarn::linux_desktop
