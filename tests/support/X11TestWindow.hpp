#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

struct _XDisplay;

namespace quarn::testing {

// A top-level window that a test makes on its X display through a connection of its own, and
// the input events it receives.
class X11TestWindow {
public:
    struct Options {
        // Requested position (root coordinates) and size of the client area.
        int x = 0;
        int y = 0;
        int width = 200;
        int height = 200;
        // Announced as _NET_WM_PID.
        std::optional<pid_t> pid;
        // Typed _NET_WM_WINDOW_TYPE_DIALOG instead of _NORMAL.
        bool dialog = false;
    };

    // What a test looks at of an input event (X's event type numbers: KeyPress 2, ButtonPress 4).
    struct Event {
        int type = 0;
        int x = 0;
        int y = 0;
        unsigned button = 0;
        unsigned state = 0;
        unsigned long keySym = 0;
        std::string text;
    };

    X11TestWindow(const std::string& displayName, const Options& options);
    ~X11TestWindow();

    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;

    unsigned long id() const { return window_; }

    // Waits until the window is mapped and viewable, then gives it the keyboard focus.
    bool showAndFocus(double limitSeconds = 5);

    // The next key press, button press or motion event, within `limitSeconds`.
    std::optional<Event> next(double limitSeconds = 5);

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

}  // namespace quarn::testing
