#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct _XDisplay;

namespace quarn::linux_desktop {

// One Xlib connection of one backend, opened on first use and again after the X server went
// away. Each backend keeps its own connection and serialises its use under its own lock.
//
// Error policy, the same for every connection of the process: Xlib's handlers are process-wide
// and its defaults end the process, so every connection and every error scope (re)installs
// handlers that never exit, whatever other code of the process set meanwhile.
// A protocol error is recorded for the connection it arrived on (see X11ErrorScope) and,
// outside a scope, written to standard error; a connection whose server went away is marked
// broken and closed at the next `get`.
class X11Connection {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11Connection(std::string displayName = {});
    ~X11Connection();

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The open connection, or null when no X server can be reached.
    _XDisplay* get();
    // The server went away since the connection was opened; every answer since is void.
    bool broken() const { return broken_; }
    void disconnect();
    // How many connections have been opened so far: when it changes, whatever the caller
    // learned of the server over the earlier one (its events selected, its readings) is void.
    std::uint64_t opened() const { return opened_; }

private:
    std::string displayName_;
    _XDisplay* display_ = nullptr;
    std::atomic<bool> broken_ = false;
    std::uint64_t opened_ = 0;
};

}  // namespace quarn::linux_desktop
