#pragma once

#include "base/Point.hpp"

#include <optional>

struct _XDisplay;

namespace quarn::linux_desktop {

// Where the pointer is, in the default screen's root coordinates (one round trip); none when
// the server does not answer or the pointer is on another screen.
std::optional<Point> rootPointer(_XDisplay* display);

}  // namespace quarn::linux_desktop
