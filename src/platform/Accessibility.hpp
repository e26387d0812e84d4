#pragma once

#include "base/Cancellable.hpp"
#include "base/MainQueue.hpp"
#include "base/Point.hpp"
#include "base/Rect.hpp"
#include "base/Size.hpp"
#include "platform/Workspace.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// Names one window of another application for the accessibility operations. It stays valid
// while the window exists; afterwards every operation on it fails.
using WindowElement = std::uint64_t;

// Reads and changes other applications' windows: the standard window subrole, position and
// size of the window's frame (title bar included), raising, and watching for new windows.
//
// Contract: main thread only. Positions are global display coordinates (points, origin at the
// main display's top-left corner, y growing downwards). Every operation fails (none, false or
// an empty handle) while this process is not trusted, for a process or window that is gone,
// and where the desktop cannot tell.
class Accessibility {
public:
    // The subrole of an ordinary document or application window.
    static constexpr const char* kStandardWindowSubrole = "AXStandardWindow";

    virtual ~Accessibility() = default;

    // This process may use the accessibility interface.
    virtual bool isTrusted() = 0;

    // The windows of the application with process `pid`; none when they cannot be read.
    virtual std::optional<std::vector<WindowElement>> windows(ProcessId pid) = 0;

    virtual std::optional<std::string> subrole(WindowElement window) = 0;
    virtual std::optional<Point> position(WindowElement window) = 0;
    virtual std::optional<Size> size(WindowElement window) = 0;
    virtual bool setPosition(WindowElement window, Point position) = 0;
    virtual bool setSize(WindowElement window, Size size) = 0;
    // Brings the window to the front of its application's windows.
    virtual bool raise(WindowElement window) = 0;

    // The frame from the position and size; none when either cannot be read.
    std::optional<Rect> frame(WindowElement window)
    {
        auto origin = position(window);
        auto extent = size(window);
        if (!origin || !extent) return std::nullopt;
        return Rect{origin->x, origin->y, extent->width, extent->height};
    }

    // Calls `onCreated` on `queue` with every window that the application with process `pid`
    // creates from now on, until the handle is cancelled. An empty handle when no observer can
    // be made (no trust, no such process). The caller keeps `queue` alive while watching.
    virtual Cancellable observeWindowsCreated(ProcessId pid, MainQueue& queue,
                                              std::function<void(WindowElement)> onCreated) = 0;
};

}  // namespace quarn
