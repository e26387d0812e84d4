#pragma once

#include "transport/DisplayServer.hpp"
#include "transport/usb/UsbLink.hpp"

#include <memory>

namespace quarn {

// The display server and the USB path, started at the extended display's step of the launch.
// Their owner is the extended-display coordinator: once it exists, its restore() starts them at
// that same step and takes the place of this.
struct DisplayServices {
    std::shared_ptr<DisplayServer> server;
    std::shared_ptr<UsbLink> usb;

    // Starts both on the main thread. Until the coordinator answers hellos, a phone can connect
    // and finish its handshake but stays pending. Both run for the rest of the process.
    static DisplayServices start();
};

}  // namespace quarn
