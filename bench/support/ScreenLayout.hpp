#pragma once

#include "base/Rect.hpp"
#include "platform/linux/X11WindowServer.hpp"

#include <optional>
#include <string>

namespace quarn::bench {

// Where the display a program made for a phone is on the root window: the display beside the
// main one (a bench's X server has no other); none while there is no such display.
std::optional<Rect> phoneDisplayArea(linux_desktop::X11WindowServer& windowServer);
// Where the main display is on the root window (which the phone's display may have shifted).
std::optional<Rect> mainDisplayArea(linux_desktop::X11WindowServer& windowServer);

// Moves the pointer of an X server to (x, y) of its screen.
void movePointer(const std::string& displayName, int x, int y);

}  // namespace quarn::bench
