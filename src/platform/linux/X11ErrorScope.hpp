#pragma once

#include <cstddef>

struct _XDisplay;

namespace quarn::linux_desktop {

// Collects the protocol errors that the requests made on one connection during its life cause
// (an output that vanished, a window already destroyed), so the caller can react instead of
// the process ending. Scopes on one connection nest: an error counts for the innermost one
// only, so a step that expects an error (a window that may be gone) takes it in a scope of its
// own. Used on the thread that holds the connection; the connection must come from
// X11Connection, whose handlers do the recording.
class X11ErrorScope {
public:
    explicit X11ErrorScope(_XDisplay* display);
    // Waits for the server's answers to every request made in the scope.
    ~X11ErrorScope();

    X11ErrorScope(const X11ErrorScope&) = delete;
    X11ErrorScope& operator=(const X11ErrorScope&) = delete;

    // Waits for the server's answers so far; true when any of them was an error.
    bool failed();
    // The error code of the first error (Xlib's BadValue, BadMatch, ...), 0 when none.
    int firstErrorCode();

private:
    _XDisplay* display_;
    std::size_t depth_ = 0;  // scopes of the connection open around this one
};

}  // namespace quarn::linux_desktop
