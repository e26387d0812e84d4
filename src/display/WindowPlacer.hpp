#pragma once

#include "base/Liveness.hpp"
#include "base/MainQueue.hpp"
#include "base/Rect.hpp"
#include "platform/Platform.hpp"

#include <map>
#include <memory>
#include <optional>

namespace quarn {

// While the phone shows a display of its own, brings new standard windows onto it when the
// cursor is there: windows an application opens, and the windows of an application just
// launched. Watches every regular application but this one. Main thread only; the delayed
// moves run on `queue`.
class WindowPlacer {
public:
    // The band at the top of the phone's display that windows are kept below.
    static constexpr double kTopStrip = 30;
    // A new window is placed at once and once more after this, when it has settled.
    static constexpr double kSettleDelaySeconds = 0.3;
    // A launched application's windows are placed at these times after the launch.
    static constexpr double kLaunchDelaysSeconds[] = {0.4, 1.0, 2.0};

    WindowPlacer(MainQueue& queue, const Platform& platform);
    ~WindowPlacer();

    WindowPlacer(const WindowPlacer&) = delete;
    WindowPlacer& operator=(const WindowPlacer&) = delete;

    void start(DisplayId displayID);
    void stop();

    std::optional<DisplayId> displayID() const { return displayID_; }

    // Where the placement rule puts a window of frame `frame` for a phone display of bounds
    // `display`: none when the window's centre is already on it.
    static std::optional<Rect> placement(const Rect& frame, const Rect& display);

private:
    void watch(const RunningApplication& application);
    void launched(const RunningApplication& application);
    void created(WindowElement window);
    void move(WindowElement window);
    std::optional<Rect> displayBounds() const;
    bool cursorOnDisplay() const;
    // `job` on the queue after `seconds`, skipped once this placer is gone.
    void later(double seconds, std::function<void(WindowPlacer&)> job);

    void set(WindowElement window, Point position, Size size) const;

    MainQueue& queue_;
    std::shared_ptr<Accessibility> accessibility_;
    std::shared_ptr<Workspace> workspace_;
    std::shared_ptr<WindowServer> windowServer_;
    std::shared_ptr<EventPoster> eventPoster_;

    std::optional<DisplayId> displayID_;
    std::map<ProcessId, Cancellable> observers_;
    std::optional<Cancellable> launchToken_;
    // Guards the delayed jobs, so that a job outliving the placer does nothing.
    Liveness alive_;
};

}  // namespace quarn
