#pragma once

#include <optional>

struct _XDisplay;

namespace quarn::linux_desktop::X11LockedModifiers {

// The core modifiers the keyboard has locked now (Caps Lock's Lock, Num Lock's Mod2, ...); none
// when XKB cannot tell. The caller serialises its use of `display`.
std::optional<unsigned> read(_XDisplay* display);

// Locks exactly `locked` again and unlocks every other modifier, as a lock key pressed and
// released would; the request is sent at once.
void restore(_XDisplay* display, unsigned locked);

}  // namespace quarn::linux_desktop::X11LockedModifiers
