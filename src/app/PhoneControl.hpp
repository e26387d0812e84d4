#pragma once

#include "app/CursorControl.hpp"
#include "dongle/InputBridge.hpp"
#include "dongle/SerialLink.hpp"

#include <functional>

// How the application joins the serial link, the input bridge and the rest of the program.
// Main thread only.
namespace quarn::PhoneControl {

// Sets the serial link's change callback: leaves duo mode when the dongle is not ready or its
// Bluetooth link is down, tells the bridge each time the link to the phone becomes secured (once
// per transition, not on every change while it stays secured), then calls `updateIcon`. The
// bridge is reached through `bridge` at each change, so it may be created after this call.
void installSerialChanged(SerialLink& serial, std::function<InputBridge&()> bridge, std::function<void()> updateIcon);

// Sets the bridge's callbacks: `onChange` after every switch, `willEnterPhone` before the phone
// takes over, `edgeBlocked` asked before each edge push (true blocks it).
void installBridgeCallbacks(InputBridge& bridge, std::function<void()> onChange, std::function<void()> willEnterPhone,
                            std::function<bool()> edgeBlocked);

// Gives the mouse, keyboard and cursor back to the computer before the process ends: leaves duo
// mode, or else reattaches the mouse to `tap` and shows the cursor if this application hid it.
void release(InputBridge& bridge, EventTap& tap, CursorControl& cursor);

}  // namespace quarn::PhoneControl
