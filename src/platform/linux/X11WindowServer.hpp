#pragma once

#include "platform/DisplayArrangement.hpp"
#include "platform/WindowServer.hpp"
#include "platform/linux/X11Connection.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quarn::linux_desktop {

class RandrScreen;
class X11ErrorScope;

// The X server's displays through RandR: every output that drives a CRTC is an active and
// online display (mirrored outputs each count); the identifier is the output's XID. Global
// coordinates are made relative to the main display, which is RandR's primary output, else
// the first active output. An output named like a notebook's panel connector (eDP, LVDS, DSI)
// is built in. The vendor number is the EDID manufacturer id (0 without EDID); the UUID is
// derived from the EDID's base block, or from the output's name when it has no EDID, so that
// it survives restarts.
//
// X has no mirroring of its own: a display mirrors another when both show the framebuffer from
// the same origin. The master of such a group is the one this process made the others mirror,
// else the primary output, else the first in RandR's order.
//
// Modes are RandR's modes; X has no per-display scale, so a virtual display's HiDPI mode of
// W x H points is a mode of W x H pixels, marked HiDPI. A virtual display is a spare output
// (the dummy driver's DUMMYn, a driver's VIRTUAL-n) given modes made for it and a free CRTC;
// this process remembers the outputs it made (the dummy driver has no EDID to carry an
// identity) and reports them with their descriptor's vendor number. Every change moves the
// framebuffer's origin so that no display lies at negative root coordinates and sizes the
// framebuffer to the displays' bounding box; a change the server refuses is rolled back.
//
// One connection (X11Connection); when no X server can be reached there are no displays.
// Calls are serialised; protocol errors are collected in an error scope and make the call
// fail, never end the process.
class X11WindowServer final : public WindowServer {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11WindowServer(std::string displayName = {});
    ~X11WindowServer() override;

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

private:
    class X11Configuration;

    // A virtual display: a spare output, or where none is left a monitor region.
    struct VirtualOutput {
        VirtualDisplayDescriptor descriptor;
        std::vector<unsigned long> modes;  // RRModes made for the output
        unsigned long monitor = 0;         // the monitor's name atom
        std::vector<DisplayMode> regionModes;
    };

    // Runs `read` on a fresh reading of the screen (with a main display) under the lock and an
    // error scope; `failure` when the server cannot be read, errs or goes away meanwhile.
    template <class Result, class Read>
    Result query(Result failure, Read read);
    // The modes this process made for the display (none for displays it did not make).
    const std::vector<unsigned long>& ownModes(DisplayId display) const;
    // The connection when it can be reached and speaks RandR 1.3 or later. A connection made
    // afresh forgets the virtual outputs of the server that went away.
    _XDisplay* connection();
    // Under mutex_, within an error scope: the online displays in global coordinates.
    DisplayArrangement arrangementOf(const RandrScreen& screen);
    // Sets the screen to `next`; `crtcs` gives the CRTC of a display that is not on yet.
    // False (rolled back) when the server refused.
    bool arrange(X11ErrorScope& errors, const RandrScreen& screen, const DisplayArrangement& next,
                 const std::map<DisplayId, unsigned long>& crtcs = {});
    // Gives a monitor region its modes and shows it in the first one.
    bool applyRegionModes(X11ErrorScope& errors, const RandrScreen& screen, DisplayId display,
                          const VirtualDisplaySettings& settings);
    // Applies a transaction's requests; false when one was invalid or refused.
    bool configure(const std::vector<DisplayArrangement::Request>& requests);
    // Keeps who mirrors whom and where each mirror was before, as the arrangement says.
    void remember(const DisplayArrangement& arrangement);
    void deleteModes(_XDisplay* x, DisplayId output, const std::vector<unsigned long>& modes);

    std::mutex mutex_;
    X11Connection connection_;
    std::map<DisplayId, VirtualOutput> virtual_;
    // display -> the display this process made it mirror
    std::map<DisplayId, DisplayId> mirrors_;
    // display that mirrors -> its origin before, in global coordinates
    std::map<DisplayId, Point> formerOrigins_;
};

}  // namespace quarn::linux_desktop
