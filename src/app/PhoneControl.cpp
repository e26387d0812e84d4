/*
 * Connects the serial link, the input bridge and the application's hooks, and hands input back at
 * exit. A change on the serial link drives the bridge, while the bridge's own callbacks report its
 * switches or hold them back. Both installers assign the callback fields, so a later call replaces
 * what was set before.
 */
#include "app/PhoneControl.hpp"

#include <memory>

namespace quarn::PhoneControl {

void installSerialChanged(SerialLink& serial, std::function<InputBridge&()> bridge, std::function<void()> updateIcon)
{
    // Whether the phone was connected and secured at the previous change.
    auto wasSecured = std::make_shared<bool>(false);
    serial.onChange = [&serial, bridge = std::move(bridge), wasSecured, updateIcon = std::move(updateIcon)] {
        if (!serial.reachesPhone()) bridge().exitDuo();
        bool secured = serial.state() == SerialLink::State::ready && serial.ble() == SerialLink::BleState::secured;
        // Acts only on the step from not secured to secured: changes that read false, true, true,
        // false, true make this call twice.
        if (secured && !*wasSecured) bridge().phoneDidConnect();
        *wasSecured = secured;
        if (updateIcon) updateIcon();
    };
}

void installBridgeCallbacks(InputBridge& bridge, std::function<void()> onChange, std::function<void()> willEnterPhone,
                            std::function<bool()> edgeBlocked)
{
    bridge.onChange = std::move(onChange);
    bridge.willEnterPhone = std::move(willEnterPhone);
    bridge.edgeBlocked = std::move(edgeBlocked);
}

void release(InputBridge& bridge, EventTap& tap, CursorControl& cursor)
{
    if (bridge.mode() == InputBridge::Mode::duo) {
        bridge.exitDuo();
        return;
    }
    tap.associateMouse();
    cursor.show();
}

}  // namespace quarn::PhoneControl
