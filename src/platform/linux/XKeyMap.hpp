#pragma once

#include "platform/EventFlags.hpp"

#include <cstdint>
#include <optional>

// The X11 desktop's keyboard vocabulary in the Mac terms that the key map and the input bridge
// speak: X key codes (the evdev scan code plus 8, as every current X server numbers them) to Mac
// virtual key codes by the key's position, and X modifier states to event flags. Control is
// Control, Alt (Mod1) is Option, Super (Mod4) is Command; Shift and Caps Lock are themselves.
namespace quarn::XKeyMap {

// X core modifier mask bits (protocol values).
inline constexpr unsigned kShiftMask = 1u << 0;
inline constexpr unsigned kLockMask = 1u << 1;
inline constexpr unsigned kControlMask = 1u << 2;
inline constexpr unsigned kMod1Mask = 1u << 3;  // Alt
inline constexpr unsigned kMod2Mask = 1u << 4;  // Num Lock
inline constexpr unsigned kMod4Mask = 1u << 6;  // Super

inline constexpr std::uint16_t kCapsLockKeyCode = 57;

// The Mac key code at the position of an X key; none for keys without one (they are dropped).
std::optional<std::uint16_t> macKeyCode(unsigned xKeyCode);

// The X key at the position of a Mac key code; none when the table has no such key.
std::optional<unsigned> xKeyCode(std::uint16_t macKeyCode);

// The flags a held modifier key sets: its device-independent flag and its side bit. 0 for keys
// that are not shift, control, option or command (Caps Lock included: it is a lock, not held).
EventFlags heldModifierFlags(std::uint16_t macKeyCode);

// Whether the key reports a modifier change rather than a key press (the eight modifier keys,
// Caps Lock and fn).
bool isModifierKey(std::uint16_t macKeyCode);

// Device-independent flags for an X modifier state, and back (Num Lock and other masks are not
// modifiers here).
EventFlags flagsFromState(unsigned xState);
unsigned stateFromFlags(EventFlags flags);

}  // namespace quarn::XKeyMap
