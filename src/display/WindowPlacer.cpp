/*
 * Brings new windows of regular applications onto one display while the cursor is on it. `start`
 * observes running applications and later launches; their callbacks lead through `created` or
 * `launched` to `move`, which asks `placement` for a target and applies it with `set`.
 * `displayID_` doubles as the running flag: it is empty after `stop`, and jobs still queued then
 * move nothing.
 */
#include "display/WindowPlacer.hpp"

#include <algorithm>

namespace quarn {

WindowPlacer::WindowPlacer(MainQueue& queue, const Platform& platform)
    : queue_(queue),
      accessibility_(platform.accessibility),
      workspace_(platform.workspace),
      windowServer_(platform.windowServer),
      eventPoster_(platform.eventPoster)
{}

WindowPlacer::~WindowPlacer()
{
    stop();
}

void WindowPlacer::start(DisplayId displayID)
{
    // Restarting drops the old observers first, so no application is observed twice.
    stop();
    displayID_ = displayID;
    if (!workspace_) return;
    for (const auto& application : workspace_->runningApplications()) {
        if (application.activationPolicy == ActivationPolicy::regular) watch(application);
    }
    launchToken_ = workspace_->observeLaunches(queue_, [this](RunningApplication application) {
        queue_.async(alive_.guard([this, application] { launched(application); }));
    });
}

void WindowPlacer::stop()
{
    if (launchToken_) {
        launchToken_->cancel();
        launchToken_.reset();
    }
    for (auto& [pid, observer] : observers_) observer.cancel();
    observers_.clear();
    displayID_.reset();
}

std::optional<Rect> WindowPlacer::placement(const Rect& frame, const Rect& display)
{
    // The centre decides where a window belongs, so one that merely overlaps the display's border
    // stays put. This also makes repeated moves harmless: a window already brought over gets no
    // new target.
    if (display.contains(frame.center())) return std::nullopt;
    Rect area{display.x, display.y + kTopStrip, display.width, display.height - kTopStrip};
    // The window shrinks to the area below the top strip but never grows. If the strip were 30
    // high, a 1000 x 600 window on an 800 x 630 display at the origin would become 800 x 600 at
    // (0, 30).
    double width = std::min(area.width, frame.width);
    double height = std::min(area.height, frame.height);
    Point centre = area.center();
    return Rect{centre.x - width / 2, centre.y - height / 2, width, height};
}

void WindowPlacer::watch(const RunningApplication& application)
{
    ProcessId pid = application.pid;
    if (!accessibility_ || observers_.contains(pid) || pid == workspace_->ownProcessId()) return;
    Cancellable observer = accessibility_->observeWindowsCreated(
        pid, queue_, [this](WindowElement window) { queue_.async(alive_.guard([this, window] { created(window); })); });
    // An empty observer is not stored, so a later `watch` for the same process can try again.
    if (observer.empty()) return;
    observers_[pid] = observer;
}

void WindowPlacer::launched(const RunningApplication& application)
{
    if (application.activationPolicy != ActivationPolicy::regular) return;
    // Comes before the cursor check, so windows the application opens later are noticed wherever
    // the cursor was at launch.
    watch(application);
    if (!displayID_ || !cursorOnDisplay()) return;
    ProcessId pid = application.pid;
    for (double delay : kLaunchDelaysSeconds) {
        // The windows are listed afresh after each delay, which also catches those that appeared
        // in between or before the observer was in place.
        later(delay, [pid](WindowPlacer& placer) {
            if (!placer.accessibility_) return;
            for (WindowElement window : placer.accessibility_->windows(pid).value_or(std::vector<WindowElement>{})) {
                placer.move(window);
            }
        });
    }
}

void WindowPlacer::created(WindowElement window)
{
    if (!displayID_ || !cursorOnDisplay()) return;
    move(window);
    // The cursor is not checked again for this second move, which corrects a window that its
    // application repositioned after creation.
    later(kSettleDelaySeconds, [window](WindowPlacer& placer) { placer.move(window); });
}

void WindowPlacer::move(WindowElement window)
{
    if (!displayID_ || !accessibility_) return;
    if (accessibility_->subrole(window) != Accessibility::kStandardWindowSubrole) return;
    auto current = accessibility_->frame(window);
    auto display = displayBounds();
    if (!current || !display) return;
    if (auto target = placement(*current, *display)) {
        set(window, {target->x, target->y}, {target->width, target->height});
    }
}

std::optional<Rect> WindowPlacer::displayBounds() const
{
    if (!displayID_ || !windowServer_) return std::nullopt;
    return windowServer_->activeBounds(*displayID_);
}

bool WindowPlacer::cursorOnDisplay() const
{
    auto cursor = eventPoster_ ? eventPoster_->cursorLocation() : std::nullopt;
    auto display = displayBounds();
    return cursor && display && display->contains(*cursor);
}

void WindowPlacer::later(double seconds, std::function<void(WindowPlacer&)> job)
{
    queue_.asyncAfter(seconds, alive_.guard([this, job = std::move(job)] { job(*this); }));
}

void WindowPlacer::set(WindowElement window, Point position, Size size) const
{
    // Size first so that the position is not refused for a window that would stick out, then
    // size again in case the old position had limited it.
    accessibility_->setSize(window, size);
    accessibility_->setPosition(window, position);
    accessibility_->setSize(window, size);
}

}  // namespace quarn
