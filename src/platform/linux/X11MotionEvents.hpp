#pragma once

#include <optional>

struct _XDisplay;
union _XEvent;

namespace quarn::linux_desktop {

// The pointer's moves as XInput 2 events selected on the root window, without a position (they
// only say that the pointer moved):
// - raw motion of every master pointer: each move of a mouse (or of XTest's pointer), whichever
//   window has the pointer and during grabs, but nothing for a warp (XWarpPointer);
// - motion over the root window itself, which a warp onto a part of the screen that no window
//   covers (an empty display) raises too. A warp into a window whose client takes the motion is
//   told by neither.

// Whether the server holds the pointer at lines and tells of it: pointer barriers (XFixes 5)
// and their events (XInput 2.3).
bool hasPointerBarriers(_XDisplay* display);

// Selects both on the connection; XInput's opcode, or none without XInput 2.
std::optional<int> selectMotionEvents(_XDisplay* display);
// Selects both again, or neither any more, on a connection that selected them before; false
// when the request could not be made.
bool setMotionEventsSelected(_XDisplay* display, bool selected);
// The same with the hits on the connection's pointer barriers (X11ArrivalBarriers) selected too,
// or not: one selection on the root window holds both.
bool selectPointerEvents(_XDisplay* display, bool motion, bool barrierHits);

// Whether an event of a connection that selected them is one of them (`opcode` as selected).
bool isMotionEvent(const _XEvent& event, int opcode);
// Whether an event is a hit on a pointer barrier of the connection.
bool isBarrierHit(const _XEvent& event, int opcode);

}  // namespace quarn::linux_desktop
