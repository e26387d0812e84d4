#pragma once

#include <cstdint>

namespace quarn {

// The 64-bit modifier flags of a keyboard or mouse event. The device-independent modifier bits
// are shift 0x20000, control 0x40000, option 0x80000 and command 0x100000; the low 16 bits hold
// side-specific bits.
using EventFlags = std::uint64_t;

}  // namespace quarn
