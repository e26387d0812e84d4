#pragma once

#include "platform/EventFlags.hpp"

#include <cstdint>

namespace quarn {

// A key with the modifiers held with it: a Mac virtual key code and device-independent
// modifier flags, as the event tap and the event poster speak them.
struct KeyCombination {
    std::uint16_t keyCode = 0;
    EventFlags modifiers = 0;

    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

}  // namespace quarn
