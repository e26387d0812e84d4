#pragma once

#include "platform/EventFlags.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn::KeyMap {

// Mac virtual key codes to HID keyboard usages (Keyboard/Keypad page), one table for ANSI,
// ISO and JIS keyboards. Modifier keys, Caps Lock and fn are not in it.
const std::unordered_map<std::uint16_t, std::uint8_t>& usage();

// Side-specific event flag bits and the HID modifier bit each sets, in table order.
const std::vector<std::pair<EventFlags, std::uint8_t>>& deviceModifierBits();

// The HID modifier byte for a set of event flags. A generic flag without its side bit counts as
// the left-hand key; a side bit is never doubled by its generic flag.
std::uint8_t modifiers(EventFlags flags);

// A short name for showing a shortcut ("D", "Space", "↑", "F5"), else the localised
// "key.code %lld" text.
std::string name(std::uint16_t keyCode);

}  // namespace quarn::KeyMap
