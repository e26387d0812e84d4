#pragma once

#include <string>

namespace quarn::bench {

// Sets the "Xft.dpi" resource of an X server's root window (RESOURCE_MANAGER), as a desktop at
// that scale does: 192 is a HiDPI desktop at scale 2, 96 one at scale 1. False when the server
// cannot be reached.
bool setDesktopDpi(const std::string& displayName, int dpi);

}  // namespace quarn::bench
