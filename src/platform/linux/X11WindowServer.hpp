#pragma once

#include "platform/WindowServer.hpp"
#include "platform/linux/X11Connection.hpp"

#include <mutex>
#include <string>

namespace quarn::linux_desktop {

// The X server's displays through RandR: every output that drives a CRTC is an active display
// (mirrored outputs each count). Global coordinates are made relative to the
// main display, which is RandR's primary output, else the first active output. An output
// named like a notebook's panel connector (eDP, LVDS, DSI) is built in. The vendor number is
// the EDID manufacturer id (0 without EDID); the UUID is derived from the EDID's base block,
// or from the output's name when it has no EDID, so that it survives restarts.
//
// One connection (X11Connection); when no X server can be reached there are no displays. Calls
// are serialised; protocol errors caused by a configuration that changes during a query are
// absorbed (that query yields what it could).
class X11WindowServer final : public WindowServer {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11WindowServer(std::string displayName = {});

    X11WindowServer(const X11WindowServer&) = delete;
    X11WindowServer& operator=(const X11WindowServer&) = delete;

    std::vector<Display> activeDisplays() override;
    std::vector<DisplayId> onlineDisplays() override;
    DisplayId mainDisplay() override;
    DisplayId mirrorsDisplay(DisplayId display) override;
    std::uint32_t vendorNumber(DisplayId display) override;
    std::optional<Rect> bounds(DisplayId display) override;
    std::optional<DisplayMode> currentMode(DisplayId display) override;
    std::vector<DisplayMode> modes(DisplayId display) override;
    bool setMode(DisplayId display, const DisplayMode& mode) override;
    std::unique_ptr<Configuration> beginConfiguration() override;
    std::optional<DisplayId> createVirtualDisplay(const VirtualDisplayDescriptor& descriptor) override;
    bool applyVirtualDisplaySettings(DisplayId display, const VirtualDisplaySettings& settings) override;
    void destroyVirtualDisplay(DisplayId display) override;

    // Where the main display's top-left corner lies on the X screen: global coordinates are the
    // screen's coordinates less this. (0, 0) when there is no display.
    Point mainOrigin();

private:
    // The active displays in the X screen's coordinates, the main one marked. Called locked.
    std::vector<Display> rootDisplays();

    // The connection when it can be reached and speaks RandR 1.3 or later.
    _XDisplay* connection();

    std::mutex mutex_;
    X11Connection connection_;
};

}  // namespace quarn::linux_desktop
