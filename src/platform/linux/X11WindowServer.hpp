#pragma once

#include "platform/WindowServer.hpp"

#include <mutex>
#include <string>

struct _XDisplay;

namespace quarn::linux_desktop {

// The X server's displays through RandR: every output that drives a CRTC is an active display
// (mirrored outputs each count). Global coordinates are made relative to the
// main display, which is RandR's primary output, else the first active output. An output
// named like a notebook's panel connector (eDP, LVDS, DSI) is built in. The vendor number is
// the EDID manufacturer id (0 without EDID); the UUID is derived from the EDID's base block,
// or from the output's name when it has no EDID, so that it survives restarts.
//
// One connection, opened on first use and again after the server went away; when no X server
// can be reached there are no displays. Calls are serialised; protocol errors caused by a
// configuration that changes during a query are absorbed (that query yields what it could).
// Xlib's error handlers are process-wide: a query replaces the protocol-error handler while it
// runs, and the first connection installs an I/O error handler that returns instead of exiting
// (a connection without an exit handler of its own still ends the process, as by default).
class X11WindowServer final : public WindowServer {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11WindowServer(std::string displayName = {});
    ~X11WindowServer() override;

    X11WindowServer(const X11WindowServer&) = delete;
    X11WindowServer& operator=(const X11WindowServer&) = delete;

    std::vector<Display> activeDisplays() override;

private:
    _XDisplay* connection();
    void disconnect();

    std::mutex mutex_;
    std::string displayName_;
    _XDisplay* display_ = nullptr;
    bool broken_ = false;
};

}  // namespace quarn::linux_desktop
