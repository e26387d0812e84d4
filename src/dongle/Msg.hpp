#pragma once

#include "base/RawValue.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace quarn {

// One-byte message codes of the frames exchanged with the dongle. The wire value is the
// enumerator's value, not its position.
enum class Msg : std::uint8_t {
    mouseMove = 0x01,     // Mac to dongle: dx, dy as signed 16-bit little-endian
    buttons = 0x02,       // Mac to dongle: pressed-button mask, bit n for button n
    scroll = 0x03,        // Mac to dongle: vertical, horizontal as signed 8-bit
    keys = 0x10,          // Mac to dongle: boot-keyboard report (modifier byte, six usages)
    home = 0x11,          // Mac to dongle: no payload
    showKeyboard = 0x12,  // Mac to dongle: no payload
    modeChange = 0x20,    // Mac to dongle: no payload; on every entry into and exit from duo mode
    ping = 0x30,          // Mac to dongle: no payload; keep-alive
    pong = 0x31,          // dongle to Mac: Bluetooth state, firmware version, bond count, ...
    phoneModel = 0x32,    // dongle to Mac: 1 to 32 bytes of UTF-8
    clearBonds = 0x40,    // Mac to dongle: no payload
};

inline constexpr std::uint8_t rawValue(Msg msg)
{
    return static_cast<std::uint8_t>(msg);
}

inline constexpr std::array kAllMsgs = {
    Msg::mouseMove,  Msg::buttons, Msg::scroll, Msg::keys,       Msg::home,       Msg::showKeyboard,
    Msg::modeChange, Msg::ping,    Msg::pong,   Msg::phoneModel, Msg::clearBonds,
};

inline std::optional<Msg> msgFromRaw(std::uint8_t code)
{
    return caseFromRaw(code, kAllMsgs);
}

}  // namespace quarn
