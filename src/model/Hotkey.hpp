#pragma once

#include "platform/KeyCombination.hpp"

#include <cstdint>
#include <string>

namespace quarn {

// The global shortcut that toggles phone control: a Mac virtual key code and modifier flags.
struct Hotkey : KeyCombination {
    // "⌃⌥⇧⌘" for the modifiers that are set, in that order, then the key's name.
    std::string display() const;

    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

}  // namespace quarn
