#pragma once

#include "platform/KeyCombination.hpp"

#include <cstdint>
#include <string>

namespace quarn {

// The global shortcut that toggles phone control: a Mac virtual key code and modifier flags.
struct Hotkey : KeyCombination {
    // The modifiers a shortcut keeps (shift, control, option, command) and those of which it
    // holds one at least: a shortcut of shift and a key alone would take a capital letter from
    // every application.
    static constexpr EventFlags kStoredModifiers = 0x1E0000;
    static constexpr EventFlags kRequiredModifiers = 0x1C0000;

    // In the desktop's notation: "Ctrl", "Alt", "Shift" and "Super" for the modifiers that are
    // set, in that order, then the key's name, joined by "+" ("Ctrl+Alt+Super+D").
    std::string display() const;

    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

}  // namespace quarn
