#pragma once

#include "platform/DisplayArrangement.hpp"
#include "platform/WindowServer.hpp"
#include "platform/linux/RandrChangeNotifier.hpp"
#include "platform/linux/RandrChangeWatch.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11DisplayMarks.hpp"
#include "platform/linux/X11HeldPanning.hpp"
#include "platform/linux/X11OutputIdentities.hpp"
#include "platform/linux/X11PendingMoves.hpp"
#include "platform/linux/X11VirtualOutputs.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
// it survives restarts (X11OutputIdentities).
//
// X has no mirroring of its own: a display mirrors another when both show the framebuffer from
// the same origin. The master of such a group is the one this process made the others mirror,
// else the primary output, else the first in RandR's order.
//
// Modes are RandR's modes; X has no per-display scale, so a virtual display's HiDPI mode of
// W x H points is a mode of W x H pixels, marked HiDPI, made with both sizes rounded down to
// even (a picture of odd size cannot be encoded whole). A virtual display (X11VirtualOutputs)
// is a spare output (the dummy driver's DUMMYn, a driver's VIRTUAL-n) given modes made for it and
// a free CRTC, or, where no output is spare (most drivers have none), a RandR 1.5 monitor over a region the
// framebuffer grows to, identified as X11OutputGeometry says. Both carry this program's mark
// (X11DisplayMarks) and report the descriptor's vendor number, also to another process of the
// program. When a display goes its output is switched off and its modes deleted, and the output
// is reused by the next one. Whenever a connection is opened, displays that a run which is over
// left behind are removed before anything is listed. A server without a spare output whose
// screen cannot grow (Xvfb) cannot host a virtual display.
//
// Every change moves the framebuffer's origin so that no display lies at negative root
// coordinates, sizes the framebuffer to the displays' bounding box without switching off a
// display that stays, and keeps the windows and the pointer where they were relative to the
// main display (X11WindowKeeper); a change the server refuses is rolled back. X moves no
// window when another program moves the displays (xrandr puts their top-left corner at the
// root's origin, under a region this process put there): the windows are taken to be where this
// process left them, so that after a session they are where the user's own changes put them.
// The main display is never one this process made, also when the primary output goes.
//
// The screen is read when RandR reports a change (RandrChangeWatch) and after every change made
// here; every query in between is answered from that reading without a request to the server.
//
// One connection (X11Connection); when no X server can be reached there are no displays.
// Calls are serialised; protocol errors are collected in an error scope and make the call
// fail, never end the process.
class X11WindowServer final : public WindowServer, private X11VirtualOutputs::Host {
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
    std::string virtualDisplayRefusal() override;
    Cancellable watchChanges(MainQueue& main, std::function<void()> changed) override;

private:
    class X11Configuration;

    // Runs `read` on the screen as last read (read again when it changed) under the lock;
    // `failure` when the server cannot be read or has no main display.
    template <class Result, class Read>
    Result query(Result failure, Read read);
    // The screen as last read, read again when it changed; null when it cannot be read.
    const RandrScreen* current(_XDisplay* x);
    // This process changed the displays: every reading of them is void.
    void changed() override;
    // A virtual display was listed or let go without a change of the screen: the list is void.
    void listChanged() override;
    // The connection when it can be reached and speaks RandR 1.3 or later. A connection made
    // afresh forgets what it knew of the server that went away, makes its mark's window and
    // removes what runs that are over left behind.
    _XDisplay* connection() override;
    void forgetServer();
    // Under mutex_, within an error scope: the online displays in global coordinates. A
    // monitor region that the screen no longer holds, or an output of this process that another
    // program switched off, is where this process last showed it.
    DisplayArrangement arrangementOf(const RandrScreen& screen) override;
    // Puts back the monitor regions (and the pointer's reach onto them) that another program's
    // change took off the screen, and switches on again the outputs it switched off; one that
    // cannot be put back is lost. True when it changed the screen.
    bool keepOwnDisplays(X11ErrorScope& errors, const RandrScreen& screen);
    // Sets the screen to `next`; `crtcs` gives the CRTC of a display that is not on yet, `gone`
    // the root rectangles of displays that go (their windows move onto the main display).
    // False (rolled back) when the server refused.
    bool arrange(X11ErrorScope& errors, const RandrScreen& screen, const DisplayArrangement& next,
                 const std::map<DisplayId, unsigned long>& crtcs, const std::vector<Rect>& gone) override;
    // Applies a transaction's requests; false when one was invalid or refused.
    bool configure(const std::vector<DisplayArrangement::Request>& requests);
    // Keeps who mirrors whom and where each mirror was before, as the arrangement says.
    void remember(const DisplayArrangement& arrangement) override;

    std::mutex mutex_;
    X11Connection connection_;
    // The connection (X11Connection::opened) that was checked and set up.
    std::uint64_t preparedConnection_ = 0;
    X11DisplayMarks marks_;
    RandrChangeWatch watch_;
    std::unique_ptr<RandrScreen> screen_;
    X11OutputIdentities identities_;
    // The active displays as listed from `screen_`, once listed.
    std::optional<std::vector<Display>> displays_;
    X11VirtualOutputs virtualOutputs_;
    // display -> the display this process made it mirror
    std::map<DisplayId, DisplayId> mirrors_;
    // display that mirrors -> its origin before, in global coordinates
    std::map<DisplayId, Point> formerOrigins_;
    // Where the user's own displays' top-left corner was on the root after this process's latest
    // change, which the windows are placed for. Another program's change moves the displays on
    // the root (xrandr puts their corner at the root's origin, under a monitor region this
    // process put there), never the windows: they keep this corner until this process moves them.
    std::optional<Point> windowsCorner_;
    // Where this process left the CRTCs, to tell a display its panning area held back.
    X11HeldPanning heldPanning_;
    // Window moves the window manager was asked for, carried out or not yet.
    X11PendingMoves pendingMoves_;
    RandrChangeNotifier notifier_;
};

}  // namespace quarn::linux_desktop
