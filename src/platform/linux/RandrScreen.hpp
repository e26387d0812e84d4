#pragma once

#include "platform/WindowServer.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::linux_desktop {

class X11WindowKeeper;

// One reading of the X screen's RandR configuration: its outputs, CRTCs and modes, and the
// change of the CRTCs and the framebuffer from one arrangement to another.
//
// Only for the linux backends' sources: it brings in the X headers and their macros. The caller
// holds the connection's lock and an X11ErrorScope around every use.
class RandrScreen {
public:
    // An output that drives a CRTC: one active display.
    struct Head {
        RROutput output = 0;
        RRCrtc crtc = 0;
        RRMode mode = 0;
        Rotation rotation = RR_Rotate_0;
        int x = 0;  // root coordinates
        int y = 0;
        int width = 0;  // as drawn, rotation applied
        int height = 0;
        std::string name;
        // It has a panning area of the user's, which the server keeps it within (its size is the
        // panning area's).
        bool keepsPanning = false;
    };

    // A RandR 1.5 monitor over no output: a named region of the framebuffer.
    struct Monitor {
        Atom name = 0;
        int x = 0;  // root coordinates
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // What one CRTC should show, or (crtc 0, `monitor` set) where a monitor without outputs
    // lies; a CRTC of the screen that no target names is switched off.
    struct CrtcTarget {
        RRCrtc crtc = 0;
        Atom monitor = 0;
        RROutput output = 0;
        RRMode mode = 0;
        Rotation rotation = RR_Rotate_0;
        int x = 0;  // root coordinates, not negative
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // None when the screen's resources cannot be read.
    static std::optional<RandrScreen> read(::Display* x);

    const std::vector<Head>& heads() const { return heads_; }
    // Every output, active or not, in RandR's order.
    std::vector<RROutput> outputs() const;
    // Monitors are read only from servers of RandR 1.5 or later.
    bool hasMonitors() const { return hasMonitors_; }
    // The monitors over no output.
    const std::vector<Monitor>& monitors() const { return monitors_; }
    const Monitor* monitor(Atom name) const;
    const Head* head(RROutput output) const;
    // The primary output's head, else the first head of an output not among `made` (the
    // displays a process made for itself), else the first head; null without heads.
    const Head* mainHead(const std::vector<RROutput>& made = {}) const;

    // The output's modes in RandR's order; its preferred ones are marked default. `ours` tells
    // the modes this process made for a HiDPI virtual display.
    std::vector<WindowServer::DisplayMode> modesOf(RROutput output, const std::vector<RRMode>& ours) const;
    // The mode as a display mode of an output turned by `rotation`.
    std::optional<WindowServer::DisplayMode> mode(RRMode id, Rotation rotation, bool preferred, bool hiDPI) const;

    // The output's modes whose names hold `part`.
    std::vector<RRMode> modesNamed(RROutput output, std::string_view part) const;
    bool hasMode(RRMode id) const;

    // Outputs that drive nothing and exist to be given modes (the dummy driver's DUMMYn, a
    // driver's VIRTUAL-n), without those in `taken`: those in `ours` first (made displays
    // before, which the driver may still call connected), then the disconnected ones.
    std::vector<RROutput> spareOutputs(const std::vector<RROutput>& taken, const std::vector<RROutput>& ours) const;
    // A CRTC the output can drive that drives nothing now.
    std::optional<RRCrtc> freeCrtc(RROutput output) const;
    // The framebuffer's current size, and the largest one the screen allows.
    int width() const { return width_; }
    int height() const { return height_; }
    int maxWidth() const { return maxWidth_; }
    int maxHeight() const { return maxHeight_; }

    // Removes a monitor (its region stays in the framebuffer until the next `apply`).
    void deleteMonitor(Atom name) const;

    // The current CRTCs and bare monitors as targets, for going back after a failed change.
    std::vector<CrtcTarget> currentTargets() const;
    // Sets the CRTCs and the framebuffer (grown or shrunk to the targets' bounding box) to the
    // targets under a server grab, in which the keeper, when given, looks at the desktop before
    // and (when the server took every step) keeps it in place after. A CRTC that stays on is
    // changed in place (the framebuffer first grows to hold both arrangements, and shrinks once
    // every CRTC has its place), so it never goes dark. False when the framebuffer would exceed
    // the screen's maximum (nothing is changed then) or the server refused a step; protocol
    // errors go to the caller's error scope.
    //
    // The X server keeps the pointer on the CRTCs, so a monitor over no output could never be
    // pointed at, unless the CRTC it set last has a panning area. A CRTC that drives nothing
    // (one that no output that is off would be lit on, where there is one) is given one over
    // the whole framebuffer, which lets the pointer anywhere on it and leaves the outputs that
    // show something without panning or tracking areas, so that no other program's next change
    // of them collides with one (xrandr sets a CRTC's panning again after every change of it).
    // A CRTC that pans by the user's choice keeps that panning, moved with it. Where no CRTC is
    // free, a CRTC beside such a monitor is given a panning area of its own rectangle (it never
    // pans) whose tracking area reaches over the monitor.
    bool apply(const std::vector<CrtcTarget>& targets, X11WindowKeeper* keeper = nullptr) const;
    // The screen shows the targets already, as `apply` would set them (CRTCs, monitors, the
    // framebuffer's size and a CRTC's tracking area): applying them would change nothing.
    bool holds(const std::vector<CrtcTarget>& targets) const;
    // Lets the pointer onto the monitors among `targets` again, for a screen that `holds` them:
    // every CRTC another program sets takes the free CRTC's reach away. Sends no notification.
    void keepPointerReach(const std::vector<CrtcTarget>& targets) const;

private:
    // A rectangle on the root.
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;

        friend bool operator==(const Area&, const Area&) = default;
    };

    // The framebuffer's size that holds the targets.
    Area frameFor(const std::vector<CrtcTarget>& targets) const;
    // The CRTC that drives nothing whose panning area lets the pointer onto the monitors
    // among `targets`; none when there are no monitors among them or no CRTC is free.
    std::optional<RRCrtc> anchorFor(const std::vector<CrtcTarget>& targets) const;
    // The tracking area that lets the pointer from the CRTC target onto the monitors among
    // `targets` beside it; none when it needs none, a free CRTC lets it there or it pans by the
    // user's choice.
    std::optional<Area> reachOf(const CrtcTarget& target, const std::vector<CrtcTarget>& targets) const;
    // Takes back every panning and tracking area before the CRTCs move: what an earlier
    // arrangement let the pointer reach, and the user's panning, given back by
    // `keepUserPanning` once every CRTC has its place (the server keeps a CRTC within its
    // panning area, and refuses a framebuffer that shrinks past a CRTC the panning held back).
    void clearPanning() const;
    // Gives each CRTC target that pans by the user's choice its panning again, moved with it
    // (the server also grows and shrinks a panning area with the framebuffer).
    void keepUserPanning(const std::vector<CrtcTarget>& targets) const;
    // Lets the pointer onto the monitors among `targets` beside each CRTC target.
    void setPointerReach(const std::vector<CrtcTarget>& targets) const;

    struct Crtc {
        RRCrtc id = 0;
        RRMode mode = 0;
        Rotation rotation = RR_Rotate_0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::vector<RROutput> outputs;
        // Panning over more than the CRTC shows: the user's, never touched.
        bool pans = false;
        // A panning area not set by this process, that pans or not (the server shrinks the user's
        // panning to the CRTC when the screen shrinks past it, and grows it again with the
        // framebuffer): kept as it is, moved with the CRTC.
        bool keepsPanning = false;
        // A tracking area beyond a CRTC that does not pan: set to reach a monitor.
        bool reaches = false;
        Area tracking;
        // A panning area on a CRTC that drives nothing: set to let the pointer onto monitors.
        bool anchors = false;
        // The panning as read, kept where the CRTC goes when it `pans`.
        XRRPanning panning{};
    };
    // The user's panning of a CRTC that `pans`, moved with it to the target.
    static XRRPanning userPanningAt(const Crtc& crtc, const CrtcTarget& target);

    struct Output {
        RROutput id = 0;
        std::string name;
        Connection connection = RR_Disconnected;
        RRCrtc crtc = 0;
        std::vector<RRCrtc> crtcs;
        std::vector<RRMode> modes;
        int preferred = 0;
    };

    ::Display* x_ = nullptr;
    Window root_ = 0;
    std::shared_ptr<XRRScreenResources> resources_;
    int width_ = 0;  // the framebuffer's current size
    int height_ = 0;
    std::vector<XRRModeInfo> modes_;
    std::vector<Crtc> crtcs_;
    std::vector<Output> outputs_;
    std::vector<Head> heads_;
    bool hasMonitors_ = false;
    std::vector<Monitor> monitors_;
    RROutput primary_ = 0;
    int minWidth_ = 0;
    int minHeight_ = 0;
    int maxWidth_ = 0;
    int maxHeight_ = 0;
};

}  // namespace quarn::linux_desktop
