#pragma once

#include "base/Rect.hpp"
#include "platform/Workspace.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

// One entry of the on-screen window list. A value the desktop does not give is none.
struct WindowInfo {
    // 0 for ordinary windows; panels, docks and menus are on other layers.
    std::optional<std::int64_t> layer;
    // Opacity from 0 (invisible) to 1.
    std::optional<double> alpha;
    std::optional<ProcessId> ownerPid;
    // The window's frame in global display coordinates (the same frame Accessibility reads).
    std::optional<Rect> bounds;
};

// The windows on screen, for finding the window under a point.
//
// Contract: main thread only; read afresh at each call.
class WindowList {
public:
    virtual ~WindowList() = default;

    // The on-screen windows front to back, desktop elements (the desktop background and its
    // icons) left out; none when the list cannot be read.
    virtual std::optional<std::vector<WindowInfo>> onScreenWindows() = 0;
};

}  // namespace quarn
