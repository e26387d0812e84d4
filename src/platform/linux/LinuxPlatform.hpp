#pragma once

#include "platform/Platform.hpp"

namespace quarn::linux_desktop {

// The real services of a Linux desktop, except `alerts`: those are the application's dialogs,
// which the program installs itself.
Platform makePlatform();

// USB CDC-ACM serial devices, the dongle among them, appear in this folder under names that
// begin with this prefix ("ttyACM0", ...).
inline constexpr const char* kSerialDeviceFolder = "/dev";
inline constexpr const char* kSerialDevicePrefix = "ttyACM";

}  // namespace quarn::linux_desktop
