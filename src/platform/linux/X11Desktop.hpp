#pragma once

#include "platform/Accessibility.hpp"
#include "platform/WindowList.hpp"
#include "platform/Workspace.hpp"
#include "platform/linux/X11ClientListWatch.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11MainDisplay.hpp"

#include <mutex>
#include <string>

namespace quarn::linux_desktop {

// Applications and windows of an X desktop through the window manager's EWMH hints.
//
// Windows are the window manager's clients (_NET_CLIENT_LIST); a window element is the client
// window's id. Its frame is the client with the decorations of _NET_FRAME_EXTENTS; moves and
// resizes are asked of the window manager with _NET_MOVERESIZE_WINDOW, so they take effect
// once it has handled them. The subrole follows _NET_WM_WINDOW_TYPE: a normal window is
// "AXStandardWindow", a dialog "AXDialog", a utility or toolbar window "AXFloatingWindow".
//
// Applications are the processes that own client windows (_NET_WM_PID): regular when one of
// their windows is a normal, dialog or utility window, else accessory. An application launches
// when its first window is managed; activating it activates the window last raised through
// `raise` (the window manager may not have restacked it yet), else its topmost window.
//
// The on-screen list holds the viewable clients from top to bottom (_NET_CLIENT_LIST_STACKING),
// desktop windows left out; layer 0 for regular windows, 20 for docks and 3 for others.
// Opacity comes from _NET_WM_WINDOW_OPACITY.
//
// Any X client may do all this, so this process is trusted while the X server can be reached.
// Queries run on one connection under a lock; new windows are seen through an
// X11ClientListWatch on a second one. Main thread only.
class X11Desktop final : public Accessibility, public Workspace, public WindowList {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11Desktop(std::string displayName = {});

    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // Accessibility
    bool isTrusted() override;
    std::optional<std::vector<WindowElement>> windows(ProcessId pid) override;
    std::optional<std::string> subrole(WindowElement window) override;
    std::optional<Point> position(WindowElement window) override;
    std::optional<Size> size(WindowElement window) override;
    bool setPosition(WindowElement window, Point position) override;
    bool setSize(WindowElement window, Size size) override;
    bool raise(WindowElement window) override;
    Cancellable observeWindowsCreated(ProcessId pid, MainQueue& queue,
                                      std::function<void(WindowElement)> onCreated) override;

    // Workspace
    std::vector<RunningApplication> runningApplications() override;
    Cancellable observeLaunches(MainQueue& queue, std::function<void(RunningApplication)> onLaunch) override;
    bool activate(ProcessId pid) override;
    ProcessId ownProcessId() override;

    // WindowList
    std::optional<std::vector<WindowInfo>> onScreenWindows() override;

private:
    // The window's frame in global coordinates, read under the lock.
    std::optional<Rect> frameLocked(_XDisplay* x, WindowElement window);
    // The window is one of the window manager's clients.
    bool isClient(_XDisplay* x, WindowElement window);
    static ActivationPolicy policyOf(_XDisplay* x, const std::vector<unsigned long>& windows);

    std::mutex mutex_;
    X11Connection connection_;
    X11MainDisplay mainDisplay_;
    X11ClientListWatch watch_;
    // The window each process had raised last; only the latest raise is kept.
    std::optional<std::pair<ProcessId, WindowElement>> lastRaised_;
};

}  // namespace quarn::linux_desktop
