/*
 * Models applications and their windows in plain lists, with the window list kept front to back.
 * Accessibility calls on windows go through one lookup that fails without trust, while the test's
 * own calls and the on-screen list bypass it. Launches and new windows are announced by posting a
 * block to each live observer's queue, so such a call changes the lists first and notifies
 * afterwards.
 */
#include "platform/sim/SimDesktop.hpp"

#include "base/CarriedOnto.hpp"

#include <algorithm>

namespace quarn::sim {

void SimDesktop::addApplication(RunningApplication application)
{
    // A process id stands for one application at most; adding a running one again changes nothing.
    if (!isRunning(application.pid)) applications_.push_back(application);
}

void SimDesktop::launch(RunningApplication application)
{
    if (isRunning(application.pid)) return;
    applications_.push_back(application);
    notify(launchObservers_, application);
}

void SimDesktop::quit(ProcessId pid)
{
    // Launch observers hear nothing of this, and active_ keeps the id even if it was the active
    // application. Dropping the window observers means a later launch with the same id starts
    // without any.
    std::erase_if(applications_, [pid](const auto& a) { return a.pid == pid; });
    std::erase_if(windows_, [pid](const auto& w) { return w.pid == pid; });
    windowObservers_.erase(pid);
}

WindowElement SimDesktop::openWindow(ProcessId pid, WindowAttributes attributes)
{
    // Ids count up from 1 and are not reused after a window closes, so an old id can't come to
    // mean a newer window.
    WindowElement id = nextWindow_++;
    windows_.insert(windows_.begin(), Window{id, pid, std::move(attributes)});
    auto observers = windowObservers_.find(pid);
    if (observers != windowObservers_.end()) notify(observers->second, id);
    return id;
}

void SimDesktop::closeWindow(WindowElement window)
{
    std::erase_if(windows_, [window](const auto& w) { return w.id == window; });
}

void SimDesktop::carryWindows(const Rect& from, const Rect& to)
{
    for (Window& w : windows_) {
        Rect& frame = w.attributes.frame;
        // The centre decides, so a window straddling two areas moves only with the one that holds
        // its middle. Only the origin changes; the size stays.
        if (!from.contains(frame.center())) continue;
        const Point at = carriedOnto(frame, from, to);
        frame.x = at.x;
        frame.y = at.y;
    }
}

std::optional<Rect> SimDesktop::frame(WindowElement window) const
{
    auto it = std::find_if(windows_.begin(), windows_.end(), [window](const auto& w) { return w.id == window; });
    if (it == windows_.end()) return std::nullopt;
    return it->attributes.frame;
}

std::size_t SimDesktop::observerCount(ProcessId pid) const
{
    auto observers = windowObservers_.find(pid);
    if (observers == windowObservers_.end()) return 0;
    // Cancelled observers can linger in the list until the next registration for the process, so
    // they are left out of the count here.
    return static_cast<std::size_t>(std::count_if(observers->second.begin(), observers->second.end(),
                                                  [](const auto& o) { return !o.handle.cancelled(); }));
}

std::optional<std::vector<WindowElement>> SimDesktop::windows(ProcessId pid)
{
    // None means the windows can't be read; a running application without windows gives an empty
    // list instead.
    if (!trusted_ || !isRunning(pid)) return std::nullopt;
    std::vector<WindowElement> list;
    for (const auto& w : windows_) {
        if (w.pid == pid) list.push_back(w.id);
    }
    return list;
}

std::optional<std::string> SimDesktop::subrole(WindowElement window)
{
    Window* w = accessible(window);
    // None stands both for a window that can't be reached and for one without a subrole.
    return w ? w->attributes.subrole : std::nullopt;
}

std::optional<Point> SimDesktop::position(WindowElement window)
{
    Window* w = accessible(window);
    if (!w) return std::nullopt;
    return Point{w->attributes.frame.x, w->attributes.frame.y};
}

std::optional<Size> SimDesktop::size(WindowElement window)
{
    Window* w = accessible(window);
    if (!w) return std::nullopt;
    return Size{w->attributes.frame.width, w->attributes.frame.height};
}

bool SimDesktop::setPosition(WindowElement window, Point position)
{
    Window* w = accessible(window);
    if (!w) return false;
    w->attributes.frame.x = position.x;
    w->attributes.frame.y = position.y;
    return true;
}

bool SimDesktop::setSize(WindowElement window, Size size)
{
    Window* w = accessible(window);
    // Zero is accepted as a width or height; a negative value in either leaves both unchanged.
    if (!w || size.width < 0 || size.height < 0) return false;
    w->attributes.frame.width = size.width;
    w->attributes.frame.height = size.height;
    return true;
}

bool SimDesktop::raise(WindowElement window)
{
    if (!accessible(window)) return false;
    auto it = std::find_if(windows_.begin(), windows_.end(), [window](const auto& w) { return w.id == window; });
    // Moves one window to the front and keeps the order of the rest: with 3, 2, 1 from front to
    // back, raising 1 gives 1, 3, 2.
    std::rotate(windows_.begin(), it, it + 1);
    return true;
}

Cancellable SimDesktop::observeWindowsCreated(ProcessId pid, MainQueue& queue,
                                              std::function<void(WindowElement)> onCreated)
{
    if (!trusted_ || !isRunning(pid)) return {};
    Cancellable handle = Cancellable::make();
    auto& observers = windowObservers_[pid];
    // Cancelled observers are swept out here, so repeated watching and cancelling doesn't make the
    // list grow.
    std::erase_if(observers, [](const auto& o) { return o.handle.cancelled(); });
    // Only the queue's address is kept, so the queue must outlive the observer's use.
    observers.push_back({handle, &queue, std::move(onCreated)});
    return handle;
}

Cancellable SimDesktop::observeLaunches(MainQueue& queue, std::function<void(RunningApplication)> onLaunch)
{
    // Needs no trust, unlike watching for windows.
    Cancellable handle = Cancellable::make();
    std::erase_if(launchObservers_, [](const auto& o) { return o.handle.cancelled(); });
    launchObservers_.push_back({handle, &queue, std::move(onLaunch)});
    return handle;
}

bool SimDesktop::activate(ProcessId pid)
{
    if (!isRunning(pid)) return false;
    active_ = pid;
    return true;
}

std::optional<std::vector<WindowInfo>> SimDesktop::onScreenWindows()
{
    if (!windowListReadable_) return std::nullopt;
    std::vector<WindowInfo> list;
    // Follows the front-to-back order of windows_, and depends on windowListReadable_ rather than
    // on trust.
    for (const auto& w : windows_) list.push_back({w.attributes.layer, w.attributes.alpha, w.pid, w.attributes.frame});
    return list;
}

bool SimDesktop::isRunning(ProcessId pid) const
{
    return std::any_of(applications_.begin(), applications_.end(), [pid](const auto& a) { return a.pid == pid; });
}

// The pointer leads into windows_, so it must not be kept across opening, closing or raising a
// window, which move the elements.
SimDesktop::Window* SimDesktop::accessible(WindowElement window)
{
    if (!trusted_) return nullptr;
    auto it = std::find_if(windows_.begin(), windows_.end(), [window](const auto& w) { return w.id == window; });
    return it == windows_.end() ? nullptr : &*it;
}

template <class Argument>
void SimDesktop::notify(std::vector<Observer<Argument>>& observers, const Argument& argument)
{
    for (const auto& observer : observers) {
        if (observer.handle.cancelled()) continue;
        // The block carries its own copies, so it doesn't depend on the observer list, which may
        // change before it runs. The handle is checked again inside because the observer may be
        // cancelled after the block was queued.
        observer.queue->async([handle = observer.handle, callback = observer.callback, argument] {
            if (!handle.cancelled()) callback(argument);
        });
    }
}

}  // namespace quarn::sim
