#pragma once

#include "platform/Accessibility.hpp"
#include "platform/WindowList.hpp"
#include "platform/Workspace.hpp"

#include <map>
#include <string>
#include <vector>

namespace quarn::sim {

// The simulated desktop's applications and windows, seen through the workspace, the
// accessibility interface and the on-screen window list alike. Windows are kept in one
// front-to-back order; a new window opens in front and raising brings one to the front.
// Observers hear of launches and new windows through their queue, as a real desktop's
// notifications arrive. Main thread only, like the interfaces it serves.
class SimDesktop final : public Accessibility, public Workspace, public WindowList {
public:
    struct WindowAttributes {
        Rect frame;
        // None: the window has no readable subrole.
        std::optional<std::string> subrole = std::string(kStandardWindowSubrole);
        std::int64_t layer = 0;
        double alpha = 1;
    };

    // An application that was running before anyone watched: no launch is announced.
    void addApplication(RunningApplication application);
    // Starts an application and announces its launch.
    void launch(RunningApplication application);
    // Ends an application; its windows close.
    void quit(ProcessId pid);
    // Opens a window in front of all others and tells the application's window observers.
    WindowElement openWindow(ProcessId pid, WindowAttributes attributes);
    void closeWindow(WindowElement window);

    // Moves the windows whose centre lies on `from` onto `to`, at the same place relative to it
    // as far as they fit.
    void carryWindows(const Rect& from, const Rect& to);
    // The window's frame; none once it is closed.
    std::optional<Rect> frame(WindowElement window) const;
    // The process whose application was made active last; none before any.
    std::optional<ProcessId> activeApplication() const { return active_; }
    // How many window observers of the process are not cancelled.
    std::size_t observerCount(ProcessId pid) const;

    void setTrusted(bool trusted) { trusted_ = trusted; }
    void setOwnProcessId(ProcessId pid) { ownPid_ = pid; }
    void setWindowListReadable(bool readable) { windowListReadable_ = readable; }

    // Accessibility
    bool isTrusted() override { return trusted_; }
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
    std::vector<RunningApplication> runningApplications() override { return applications_; }
    Cancellable observeLaunches(MainQueue& queue, std::function<void(RunningApplication)> onLaunch) override;
    bool activate(ProcessId pid) override;
    ProcessId ownProcessId() override { return ownPid_; }

    // WindowList
    std::optional<std::vector<WindowInfo>> onScreenWindows() override;

private:
    struct Window {
        WindowElement id;
        ProcessId pid;
        WindowAttributes attributes;
    };
    template <class Argument>
    struct Observer {
        Cancellable handle;
        MainQueue* queue;
        std::function<void(Argument)> callback;
    };

    bool isRunning(ProcessId pid) const;
    // The window when it exists and this process is trusted.
    Window* accessible(WindowElement window);
    template <class Argument>
    static void notify(std::vector<Observer<Argument>>& observers, const Argument& argument);

    std::vector<RunningApplication> applications_;
    std::vector<Window> windows_;  // front to back
    std::map<ProcessId, std::vector<Observer<WindowElement>>> windowObservers_;
    std::vector<Observer<RunningApplication>> launchObservers_;
    WindowElement nextWindow_ = 1;
    std::optional<ProcessId> active_;
    ProcessId ownPid_ = 1;
    bool trusted_ = true;
    bool windowListReadable_ = true;
};

}  // namespace quarn::sim
