#pragma once

#include "base/Cancellable.hpp"
#include "base/MainQueue.hpp"
#include "base/Rect.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// The window server's display identifier. 0 names no display.
using DisplayId = std::uint32_t;
inline constexpr DisplayId kNoDisplay = 0;

// The displays the window server drives, their modes, the virtual displays this process adds,
// and changes of the arrangement made in configuration transactions.
//
// Contract: called on the main thread (and on the capture queue by the components that stream
// a display, which only read); calls are serialised by the backend. Queries are cheap enough
// for every input event (a local mouse move, a touch from the phone): a backend may answer
// them from what it last read of the window server, and then reads again whenever the window
// server reports a change of its displays and after every change made through this interface,
// so an answer is never older than the last change the backend could have been told of; a
// change made by another program is seen once its notification has arrived. Identifiers stay
// the same for as long as a display stays connected. A call about a display that is not (or no
// longer) online answers nothing, false or an empty list; none ends the process, whatever the
// window server answers.
class WindowServer {
public:
    struct Display {
        DisplayId id = 0;
        // The display's persistent UUID in its textual form. None when the window server has no
        // UUID for the display; empty when it has one but no text for it.
        std::optional<std::string> uuid;
        // Global display coordinates: points, origin at the main display's top-left corner.
        Rect bounds;
        bool isMain = false;
        // The screen built into the computer (a notebook's panel, an all-in-one's screen).
        bool isBuiltIn = false;
        // The vendor number of the display's identity; virtual displays carry their creator's.
        std::uint32_t vendorNumber = 0;
    };

    // One mode a display can be set to.
    struct DisplayMode {
        // Identifies the mode among the modes of its display (not across displays); only for
        // handing the mode back to `setMode` or a configuration.
        std::uint64_t id = 0;
        // Size on the desktop in points.
        int width = 0;
        int height = 0;
        // Size of the picture in pixels: twice the points for a HiDPI mode where the window
        // server scales (see isHiDPI).
        int pixelWidth = 0;
        int pixelHeight = 0;
        double refreshRate = 0;  // hertz; 0 when unknown
        // A scaled mode: W x H points described as backed by 2W x 2H pixels. A window server
        // without per-display scaling offers such a mode at its point size in pixels and still
        // marks it HiDPI, so that `pixelWidth` is then equal to `width`.
        bool isHiDPI = false;
        // The display's own preferred mode (the default flag of the mode's I/O flags).
        bool isDefault = false;
        // The desktop can be shown in this mode (not interlaced, not a TV-only mode, ...).
        bool isUsableForDesktop = false;

        friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
    };

    // The identity and limits of a virtual display to create.
    struct VirtualDisplayDescriptor {
        std::string name;
        // The largest picture any of its modes may need, in pixels.
        std::uint32_t maxPixelsWide = 0;
        std::uint32_t maxPixelsHigh = 0;
        // Physical size in millimetres (what the display reports as its size).
        double widthMillimetres = 0;
        double heightMillimetres = 0;
        std::uint32_t vendorNumber = 0;
        std::uint32_t productNumber = 0;
        std::uint32_t serialNumber = 0;
    };

    // A mode offered by a virtual display, in points.
    struct VirtualDisplayMode {
        int width = 0;
        int height = 0;
        double refreshRate = 0;

        friend bool operator==(const VirtualDisplayMode&, const VirtualDisplayMode&) = default;
    };

    struct VirtualDisplaySettings {
        // Each mode of W x H points is backed by 2W x 2H pixels (on a window server without
        // scaling: offered as W x H pixels, marked HiDPI).
        bool hiDPI = false;
        // Widest first; the first one is the mode the display starts in.
        std::vector<VirtualDisplayMode> modes;
    };

    // One configuration transaction: changes are collected and take effect together at
    // `completeForSession`, or not at all. Made by `beginConfiguration`; must end before the
    // window server that made it is destroyed, on the thread that began it. A transaction in
    // which nothing was requested must be cancelled, not completed. Destroying it without
    // completing cancels it.
    class Configuration {
    public:
        virtual ~Configuration() = default;

        // `display` mirrors `master` (shows the same picture at the same origin); with
        // kNoDisplay as master it mirrors nothing again and takes a place of its own beside
        // the other displays.
        virtual void mirror(DisplayId display, DisplayId master) = 0;
        // `mode` must be one of the display's `modes`.
        virtual void setMode(DisplayId display, const DisplayMode& mode) = 0;
        // The display's top-left corner in global coordinates (points).
        virtual void setOrigin(DisplayId display, std::int32_t x, std::int32_t y) = 0;

        // Applies every request for the current login session only (never stored for later
        // sessions). False when the window server refused: then nothing has changed. Ends
        // the transaction either way.
        virtual bool completeForSession() = 0;
        // Drops every request; ends the transaction.
        virtual void cancel() = 0;
    };

    virtual ~WindowServer() = default;

    // The active displays (those drawn to, mirrored ones included), in the window server's
    // order. Empty when there are none or the window server cannot be reached.
    virtual std::vector<Display> activeDisplays() = 0;
    // The rectangle of `display` as the active displays give it; none when it is not active.
    std::optional<Rect> activeBounds(DisplayId display)
    {
        for (const Display& active : activeDisplays()) {
            if (active.id == display) return active.bounds;
        }
        return std::nullopt;
    }

    // The online displays (connected, drawn to or not), in the window server's order.
    virtual std::vector<DisplayId> onlineDisplays() = 0;
    // The main display (origin of the global coordinates); kNoDisplay when there is none.
    virtual DisplayId mainDisplay() = 0;
    // The display that `display` mirrors; kNoDisplay when it mirrors none.
    virtual DisplayId mirrorsDisplay(DisplayId display) = 0;
    // The vendor number of the display's identity (0 when unknown).
    virtual std::uint32_t vendorNumber(DisplayId display) = 0;
    // The display's rectangle in global coordinates.
    virtual std::optional<Rect> bounds(DisplayId display) = 0;

    // The display's current mode.
    virtual std::optional<DisplayMode> currentMode(DisplayId display) = 0;
    // Every mode of the display, low-resolution duplicates of scaled modes included, in the
    // window server's order.
    virtual std::vector<DisplayMode> modes(DisplayId display) = 0;
    // Sets the display to one of its `modes` at once, outside any transaction, for this login
    // session. False when refused.
    virtual bool setMode(DisplayId display, const DisplayMode& mode) = 0;

    // A new transaction; null when none can be begun now.
    virtual std::unique_ptr<Configuration> beginConfiguration() = 0;

    // Creates a virtual display owned by this process. It comes online (placed beside the
    // other displays, to the right of them) once `applyVirtualDisplaySettings` gives it its
    // modes, and reports the descriptor's vendor number for as long as the process lives.
    // None when the window server refuses the descriptor or has no room for another display.
    virtual std::optional<DisplayId> createVirtualDisplay(const VirtualDisplayDescriptor& descriptor) = 0;
    // Gives a virtual display of this process its modes and sets it to the first one. False
    // when refused (a mode that is empty or larger than the descriptor's maximum, no mode at
    // all, a display this process did not create); the display then keeps its earlier state.
    virtual bool applyVirtualDisplaySettings(DisplayId display, const VirtualDisplaySettings& settings) = 0;
    // Removes a virtual display of this process: it goes offline, every display that
    // mirrored it mirrors nothing, and the desktop shrinks back to the displays that remain.
    // Nothing happens for any other identifier.
    virtual void destroyVirtualDisplay(DisplayId display) = 0;
    // Calls `changed` on `main` soon after the displays may have changed (another program's
    // change of the arrangement or a mode, a monitor plugged in or out, a change made here),
    // until the handle is cancelled; changes close together may come as one call. The backend
    // has by then read the change: queries answer the new arrangement. A window server that
    // cannot tell of changes answers an empty handle and never calls.
    virtual Cancellable watchChanges(MainQueue& main, std::function<void()> changed)
    {
        (void)main;
        (void)changed;
        return {};
    }
    // Why the last `createVirtualDisplay` or `applyVirtualDisplaySettings` was refused, in
    // English for the logs (this window server has nowhere to put another display, refused a
    // request, ...); empty when it was not refused.
    virtual std::string virtualDisplayRefusal() = 0;
};

}  // namespace quarn
