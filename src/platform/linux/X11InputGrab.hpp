#pragma once

#include "platform/SystemLog.hpp"

#include <optional>

struct _XDisplay;

namespace quarn::linux_desktop {

// The active pointer and keyboard grabs that take the mouse and the keys from every other
// application while the mouse is dissociated. They go to a 1 x 1 input-only window of their own
// rather than the root (the server keeps raw events from a client that grabbed on the root window
// itself), and the pointer shows a blank cursor meanwhile. The keyboard's locked
// modifiers (Caps Lock, Num Lock) are put back as they were when the grab began: the server
// toggles them under the grab too.
class X11InputGrab {
public:
    explicit X11InputGrab(SystemLog& systemLog);

    X11InputGrab(const X11InputGrab&) = delete;
    X11InputGrab& operator=(const X11InputGrab&) = delete;

    // Makes the window and the cursor on `display`, which the caller keeps open and serialises.
    void open(_XDisplay* display);
    // Takes the pointer, then the keyboard; false (and nothing held, the refusal logged) when
    // another application holds either.
    bool take();
    // Puts the locked modifiers back and lets go of both.
    void release();
    bool held() const { return held_; }
    // The X server went away, and the grabs with it.
    void forget() { held_ = false; }

private:
    SystemLog& systemLog_;
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long blankCursor_ = 0;
    bool held_ = false;
    // The keyboard's locked modifiers when the grab began.
    std::optional<unsigned> lockedAtGrab_;
};

}  // namespace quarn::linux_desktop
