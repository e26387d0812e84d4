#pragma once

#include "platform/Platform.hpp"

namespace quarn::linux_desktop {

// The real services of a Linux desktop.
Platform makePlatform();

}  // namespace quarn::linux_desktop
