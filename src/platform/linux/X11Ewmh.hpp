#pragma once

#include "base/Point.hpp"
#include "base/Rect.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace quarn::linux_desktop::X11Ewmh {

// Reading and asking the window manager through the Extended Window Manager Hints. `Window`
// values are X window ids; every call runs under the caller's connection lock and inside an
// X11ErrorScope, since a client window may vanish at any moment.
using WindowId = unsigned long;

// The root's _NET_CLIENT_LIST_STACKING from top to bottom, else _NET_CLIENT_LIST in the
// order given; empty without a window manager that keeps either.
std::vector<WindowId> clientsTopFirst(_XDisplay* x);
// The root's _NET_CLIENT_LIST (order of mapping).
std::vector<WindowId> clients(_XDisplay* x);

// The window's _NET_WM_PID.
std::optional<std::int32_t> processId(_XDisplay* x, WindowId window);

// The kind of a client window from its _NET_WM_WINDOW_TYPE (the first type the window gives):
// an untyped window counts as `normal`, or `dialog` when it is transient for another.
enum class WindowType : std::uint8_t { normal, dialog, utility, dock, desktop, other };
WindowType windowType(_XDisplay* x, WindowId window);

// The window's opacity from _NET_WM_WINDOW_OPACITY, 1 without it.
double opacity(_XDisplay* x, WindowId window);

// The client mapped and viewable.
bool isViewable(_XDisplay* x, WindowId window);

// The decorations the window manager draws around the client (_NET_FRAME_EXTENTS).
struct FrameExtents {
    long left = 0;
    long right = 0;
    long top = 0;
    long bottom = 0;
};
FrameExtents frameExtents(_XDisplay* x, WindowId window);

// The frame (client plus decorations) in root coordinates; none when the window is gone.
std::optional<Rect> frame(_XDisplay* x, WindowId window);

// Asks the window manager to move the frame's top-left corner to `position` (root
// coordinates) and/or give the client `clientSize`, in pixels, through _NET_MOVERESIZE_WINDOW.
struct Pixels {
    int x = 0;
    int y = 0;
};
void moveResize(_XDisplay* x, WindowId window, std::optional<Pixels> position, std::optional<Pixels> clientSize);

// Asks the window manager to put the window above its siblings (_NET_RESTACK_WINDOW).
void raise(_XDisplay* x, WindowId window);

// Asks the window manager to activate (raise and focus) the window (_NET_ACTIVE_WINDOW).
void activate(_XDisplay* x, WindowId window);

}  // namespace quarn::linux_desktop::X11Ewmh
