#pragma once

#include <optional>
#include <string>

struct _XDisplay;

namespace quarn::linux_desktop::X11Property {

// The bytes of a window's 8-bit property of `type` (read up to 256 KiB); none when the window has
// no such property or is gone. The caller serialises its use of `display` and catches protocol
// errors.
std::optional<std::string> bytes(_XDisplay* display, unsigned long window, unsigned long property, unsigned long type);

}  // namespace quarn::linux_desktop::X11Property
