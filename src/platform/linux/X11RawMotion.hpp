#pragma once

#include <optional>

struct _XDisplay;
union _XEvent;

namespace quarn::linux_desktop {

// XInput 2 raw motion of every master pointer, selected on the root window: an event for each
// move of a mouse (or of XTest's pointer), whichever window has the pointer and during grabs, but
// none for a warp (XWarpPointer). It carries no position: it only says that the pointer moved.

// Selects raw motion on the connection; XInput's opcode, or none without XInput 2.
std::optional<int> selectRawMotion(_XDisplay* display);

// Whether an event of a connection that selected it is raw motion (`opcode` as selected).
bool isRawMotion(const _XEvent& event, int opcode);

}  // namespace quarn::linux_desktop
