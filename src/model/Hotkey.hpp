#pragma once

#include "model/EventFlags.hpp"

#include <cstdint>
#include <string>

namespace quarn {

// The global shortcut that toggles phone control: a Mac virtual key code and modifier flags.
struct Hotkey {
    std::uint16_t keyCode = 0;
    EventFlags modifiers = 0;

    // "⌃⌥⇧⌘" for the modifiers that are set, in that order, then the key's name.
    std::string display() const;

    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

}  // namespace quarn
