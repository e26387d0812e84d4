#pragma once

#include "platform/EventFlags.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace quarn::linux_desktop::X11KeySymbols {

// The X keysym of the key with a Mac virtual key code, as it is named on an unshifted US (and
// for the extra keys, ISO or JIS) layout; none for a key X has no keysym for (fn) and for codes
// that name no key.
std::optional<unsigned long> forKeyCode(std::uint16_t keyCode);

// The four device-independent modifier flags (shift, control, option, command), each with the
// keysyms of its left-hand and right-hand keys, in the order they are pressed.
struct Modifier {
    EventFlags flag;
    unsigned long leftKeySym;
    unsigned long rightKeySym;
};
const std::array<Modifier, 4>& modifiers();

}  // namespace quarn::linux_desktop::X11KeySymbols
