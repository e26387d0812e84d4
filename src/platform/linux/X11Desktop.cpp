/*
 * Answers questions about managed windows and their processes, and moves, resizes, raises and
 * activates those windows, by way of X11Ewmh. The window methods take mutex_, fetch the connection
 * and open an error scope, so a window that vanishes midway gives an empty or false answer.
 * Positions are exchanged relative to the main display's origin, while X works in root
 * coordinates. News of windows and launches comes from watch_, which has a connection and a lock
 * of its own. raise and activate share lastRaised_, so the order of those two calls matters.
 */
#include "platform/linux/X11Desktop.hpp"

#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11Ewmh.hpp"
#include "platform/linux/X11MainDisplay.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

#include <signal.h>
#include <unistd.h>

namespace quarn::linux_desktop {

namespace {

using X11Ewmh::WindowType;

// Subrole names of macOS accessibility, onto which subrole maps the EWMH window types.
constexpr const char* kDialogSubrole = "AXDialog";
constexpr const char* kFloatingSubrole = "AXFloatingWindow";
constexpr const char* kUnknownSubrole = "AXUnknown";
// onScreenWindows gives application windows 0 and docks 20; other types get 3, except desktop
// windows, which it leaves out.
constexpr std::int64_t kNormalLayer = 0;
constexpr std::int64_t kFloatingLayer = 3;
constexpr std::int64_t kDockLayer = 20;
// A client is given at least this many pixels each way.
constexpr double kMinClientSize = 1;

bool processRuns(ProcessId pid)
{
    // Signal 0 delivers nothing and only tests whether the process exists; EPERM means that it
    // does but may not be signalled. Zero and negative values are ruled out first, because kill
    // takes them for process groups.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

bool isApplicationWindow(WindowType type)
{
    return type == WindowType::normal || type == WindowType::dialog || type == WindowType::utility;
}

}  // namespace

X11Desktop::X11Desktop(std::string displayName) : connection_(displayName), watch_(displayName)
{}

bool X11Desktop::isTrusted()
{
    std::lock_guard lock(mutex_);
    // There is no permission to ask for here: a server that can be reached is enough.
    return connection_.get() != nullptr;
}

bool X11Desktop::isClient(_XDisplay* x, WindowElement window)
{
    // The list is read afresh at each call, so an id whose window has closed, or that was never a
    // managed client, is turned away before anything is asked of it.
    auto clients = X11Ewmh::clients(x);
    return std::find(clients.begin(), clients.end(), window) != clients.end();
}

std::optional<std::vector<WindowElement>> X11Desktop::windows(ProcessId pid)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection_.get();
    if (!x) return std::nullopt;
    X11ErrorScope errors(x);
    std::vector<WindowElement> list;
    for (unsigned long window : X11Ewmh::clientsTopFirst(x)) {
        // A window without a known process gives an empty optional, which equals no pid, so it is
        // left out.
        if (X11Ewmh::processId(x, window) == pid) list.push_back(window);
    }
    // A connection lost during the loop may have cut the list short, so the answer is "unknown"
    // and not "fewer windows".
    if (connection_.broken()) return std::nullopt;
    return list;
}

std::optional<std::string> X11Desktop::subrole(WindowElement window)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection_.get();
    if (!x) return std::nullopt;
    X11ErrorScope errors(x);
    if (!isClient(x, window)) return std::nullopt;
    WindowType type = X11Ewmh::windowType(x, window);
    // The window may close between the client check and the reading of its type, so errors are
    // looked at before the type is trusted.
    if (errors.failed() || connection_.broken()) return std::nullopt;
    switch (type) {
    case WindowType::normal: return std::string(kStandardWindowSubrole);
    case WindowType::dialog: return std::string(kDialogSubrole);
    case WindowType::utility: return std::string(kFloatingSubrole);
    case WindowType::dock:
    case WindowType::desktop:
    case WindowType::other: break;
    }
    return std::string(kUnknownSubrole);
}

// The caller holds mutex_, which is not recursive, so this must not lock it again.
std::optional<Rect> X11Desktop::frameLocked(_XDisplay* x, WindowElement window)
{
    X11ErrorScope errors(x);
    if (!isClient(x, window)) return std::nullopt;
    auto frame = X11Ewmh::frame(x, window);
    if (!frame || errors.failed() || connection_.broken()) return std::nullopt;
    // With the main display at root (1920, 0), a frame at root x 2000 is reported at x 80.
    Point origin = mainDisplay_.origin(connection_);
    frame->x -= origin.x;
    frame->y -= origin.y;
    return frame;
}

std::optional<Point> X11Desktop::position(WindowElement window)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection_.get();
    if (!x) return std::nullopt;
    auto frame = frameLocked(x, window);
    if (!frame) return std::nullopt;
    return Point{frame->x, frame->y};
}

std::optional<Size> X11Desktop::size(WindowElement window)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection_.get();
    if (!x) return std::nullopt;
    auto frame = frameLocked(x, window);
    if (!frame) return std::nullopt;
    return Size{frame->width, frame->height};
}

bool X11Desktop::setPosition(WindowElement window, Point position)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection_.get();
    if (!x) return false;
    X11ErrorScope errors(x);
    Point origin = mainDisplay_.origin(connection_);
    auto rootX = rootCoordinate(position.x, origin.x);
    auto rootY = rootCoordinate(position.y, origin.y);
    // Both coordinates must convert before anything is sent, so a window is never moved along one
    // axis only.
    if (!rootX || !rootY || !isClient(x, window)) return false;
    X11Ewmh::moveResize(x, window, X11Ewmh::Pixels{*rootX, *rootY}, std::nullopt);
    // failed() first waits for the server, so an error raised by the request just sent still
    // counts. True means that no error came back.
    return !errors.failed() && !connection_.broken();
}

bool X11Desktop::setSize(WindowElement window, Size size)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection_.get();
    if (!x) return false;
    X11ErrorScope errors(x);
    if (!isClient(x, window)) return false;
    X11Ewmh::FrameExtents extents = X11Ewmh::frameExtents(x, window);
    // The frame's size less the decorations, never below one pixel.
    auto width = rootCoordinate(std::max(size.width - extents.left - extents.right, kMinClientSize), 0);
    // A frame height of 600 with 30 above and 5 below asks for a client height of 565; a frame
    // height of 20 would come to -15 and is lifted to 1.
    auto height = rootCoordinate(std::max(size.height - extents.top - extents.bottom, kMinClientSize), 0);
    if (!width || !height) return false;
    X11Ewmh::moveResize(x, window, std::nullopt, X11Ewmh::Pixels{*width, *height});
    return !errors.failed() && !connection_.broken();
}

bool X11Desktop::raise(WindowElement window)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection_.get();
    if (!x) return false;
    X11ErrorScope errors(x);
    if (!isClient(x, window)) return false;
    X11Ewmh::raise(x, window);
    // Kept for activate, which prefers this window among those of its process. When the process is
    // unknown, the earlier entry stays.
    if (auto pid = X11Ewmh::processId(x, window)) lastRaised_ = std::pair{*pid, window};
    return !errors.failed() && !connection_.broken();
}

Cancellable X11Desktop::observeWindowsCreated(ProcessId pid, MainQueue& queue,
                                              std::function<void(WindowElement)> onCreated)
{
    // An empty handle tells the caller that nothing will be reported. isTrusted takes and releases
    // mutex_ itself, so the lock must not be held here.
    if (!processRuns(pid) || !isTrusted()) return {};
    return watch_.subscribe(queue, [pid, onCreated = std::move(onCreated)](const auto& clients) {
        for (const auto& client : clients) {
            // The watch reports new clients of all processes, so those of others are dropped here.
            if (client.pid == pid) onCreated(client.window);
        }
    });
}

ActivationPolicy X11Desktop::policyOf(_XDisplay* x, const std::vector<unsigned long>& windows)
{
    // One normal, dialog or utility window is enough to make the process regular; with only docks,
    // for instance, or with no windows at all, it is an accessory.
    bool regular = std::any_of(windows.begin(), windows.end(),
                               [x](unsigned long w) { return isApplicationWindow(X11Ewmh::windowType(x, w)); });
    return regular ? ActivationPolicy::regular : ActivationPolicy::accessory;
}

std::vector<RunningApplication> X11Desktop::runningApplications()
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection_.get();
    if (!x) return {};
    X11ErrorScope errors(x);
    std::vector<ProcessId> order;
    std::map<ProcessId, std::vector<unsigned long>> windowsOf;
    for (unsigned long window : X11Ewmh::clients(x)) {
        auto pid = X11Ewmh::processId(x, window);
        if (!pid) continue;
        // The map sorts by pid, so this list keeps the order in which the processes first appear
        // among the clients. The test has to come before the next line, which creates the entry.
        if (!windowsOf.contains(*pid)) order.push_back(*pid);
        windowsOf[*pid].push_back(window);
    }
    std::vector<RunningApplication> applications;
    for (ProcessId pid : order) applications.push_back({pid, policyOf(x, windowsOf[pid])});
    if (connection_.broken()) return {};
    return applications;
}

Cancellable X11Desktop::observeLaunches(MainQueue& queue, std::function<void(RunningApplication)> onLaunch)
{
    // Shared because the watch calls copies of its subscribers: a set held by value would lose
    // what a call added to it.
    auto known = std::make_shared<std::set<ProcessId>>();
    // Processes that already have a managed window are not launches. mutex_ is free again once
    // runningApplications returns.
    for (const auto& application : runningApplications()) known->insert(application.pid);
    return watch_.subscribe(queue, [this, known, onLaunch = std::move(onLaunch)](const auto& clients) {
        std::vector<ProcessId> order;
        std::map<ProcessId, std::vector<unsigned long>> windowsOf;
        for (const auto& client : clients) {
            // Nothing is ever taken out of the set, so a process is reported at most once per
            // subscription, however often it opens further windows.
            if (!client.pid || known->contains(*client.pid)) continue;
            if (!windowsOf.contains(*client.pid)) order.push_back(*client.pid);
            windowsOf[*client.pid].push_back(client.window);
        }
        for (ProcessId pid : order) {
            known->insert(pid);
            ActivationPolicy policy = ActivationPolicy::accessory;
            {
                // The lock covers only the reading of the window types. onLaunch runs after it is
                // released, so it may call back into this object without a deadlock.
                std::lock_guard lock(mutex_);
                ::Display* x = connection_.get();
                if (!x) return;
                X11ErrorScope errors(x);
                policy = policyOf(x, windowsOf[pid]);
            }
            onLaunch({pid, policy});
        }
    });
}

bool X11Desktop::activate(ProcessId pid)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection_.get();
    if (!x) return false;
    X11ErrorScope errors(x);
    std::optional<unsigned long> chosen;
    // The first match is the topmost window. It gives way to the one raised last, if that is still
    // listed for this process: with A above B and B just raised, B is chosen even if the stacking
    // order does not show the raise yet.
    for (unsigned long window : X11Ewmh::clientsTopFirst(x)) {
        if (X11Ewmh::processId(x, window) != pid) continue;
        if (!chosen) chosen = window;
        if (lastRaised_ && lastRaised_->first == pid && lastRaised_->second == window) chosen = window;
    }
    if (!chosen) return false;
    X11Ewmh::activate(x, *chosen);
    return !errors.failed() && !connection_.broken();
}

ProcessId X11Desktop::ownProcessId()
{
    return getpid();
}

std::optional<std::vector<WindowInfo>> X11Desktop::onScreenWindows()
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection_.get();
    if (!x) return std::nullopt;
    X11ErrorScope errors(x);
    // Read once for the whole list, so all bounds are relative to the same origin.
    Point origin = mainDisplay_.origin(connection_);
    std::vector<WindowInfo> list;
    for (unsigned long window : X11Ewmh::clientsTopFirst(x)) {
        if (!X11Ewmh::isViewable(x, window)) continue;
        WindowType type = X11Ewmh::windowType(x, window);
        if (type == WindowType::desktop) continue;
        WindowInfo info;
        info.layer = isApplicationWindow(type) ? kNormalLayer : type == WindowType::dock ? kDockLayer : kFloatingLayer;
        info.alpha = X11Ewmh::opacity(x, window);
        info.ownerPid = X11Ewmh::processId(x, window);
        // A window whose frame cannot be read stays in the list, with the bounds a new WindowInfo
        // starts with.
        if (auto frame = X11Ewmh::frame(x, window)) {
            info.bounds = Rect{frame->x - origin.x, frame->y - origin.y, frame->width, frame->height};
        }
        list.push_back(info);
    }
    if (connection_.broken()) return std::nullopt;
    return list;
}

}  // namespace quarn::linux_desktop
