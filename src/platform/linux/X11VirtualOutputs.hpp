#pragma once

#include "platform/DisplayArrangement.hpp"
#include "platform/WindowServer.hpp"
#include "platform/linux/X11DisplayMarks.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace quarn::linux_desktop {

class RandrScreen;
class X11ErrorScope;

// The virtual displays this process makes on an X screen: each a spare output given modes made
// for it and a free CRTC, or where no output is spare a RandR 1.5 monitor over a region the
// framebuffer grows to; marked as the program's own (X11DisplayMarks), sized to the modes asked
// for at the desktop's scale, and removed with their modes. Those that a run which is over left
// behind are reclaimed when a connection opens.
//
// It keeps what it made and in which modes; the screen they are shown on (reading it, placing
// the displays, noting a change) is the window server's, through `Host`. Called under the
// window server's lock.
class X11VirtualOutputs {
public:
    using DisplayMode = WindowServer::DisplayMode;
    using VirtualDisplayDescriptor = WindowServer::VirtualDisplayDescriptor;
    using VirtualDisplayMode = WindowServer::VirtualDisplayMode;
    using VirtualDisplaySettings = WindowServer::VirtualDisplaySettings;

    // A virtual display: a spare output, or where none is left a monitor region.
    struct Output {
        VirtualDisplayDescriptor descriptor;
        std::vector<unsigned long> modes;  // RRModes made for the output
        unsigned long monitor = 0;         // the monitor's name atom
        std::vector<DisplayMode> regionModes;
        // The desktop's scale when its HiDPI modes were made: X shows each W x H points mode at
        // W x H times this in pixels, and the modes are told in points.
        int scale = 1;
        // Where this process last showed the region (global coordinates) and in which of its
        // modes, to put it back when another program's change drops it from the screen.
        std::optional<Point> regionOrigin;
        std::size_t regionMode = 0;
        // Where this process last showed the output and in which mode, to switch it on there
        // again when another program's change switched it off (a screen size that leaves it out).
        std::optional<Point> outputOrigin;
        unsigned long outputMode = 0;
        // The output is off though this process showed it.
        bool switchedOff = false;
        // It could not be put back: it is no longer online.
        bool lost = false;
    };

    // What the virtual displays need of the window server that shows them.
    class Host {
    public:
        virtual ~Host() = default;
        // The connection, prepared; null when no X server with RandR 1.3 can be reached.
        virtual _XDisplay* connection() = 0;
        // The online displays of `screen` in global coordinates.
        virtual DisplayArrangement arrangementOf(const RandrScreen& screen) = 0;
        // Sets the screen to `next`; `crtcs` gives the CRTC of a display that is not on yet, `gone`
        // the root rectangles of displays that go. False (rolled back) when the server refused.
        virtual bool arrange(X11ErrorScope& errors, const RandrScreen& screen, const DisplayArrangement& next,
                             const std::map<DisplayId, unsigned long>& crtcs, const std::vector<Rect>& gone) = 0;
        // Keeps who mirrors whom as the arrangement says.
        virtual void remember(const DisplayArrangement& arrangement) = 0;
        // The displays changed: every reading of them is void.
        virtual void changed() = 0;
        // The list of displays changed, the screen did not.
        virtual void listChanged() = 0;
    };

    X11VirtualOutputs(Host& host, X11DisplayMarks& marks);

    X11VirtualOutputs(const X11VirtualOutputs&) = delete;
    X11VirtualOutputs& operator=(const X11VirtualOutputs&) = delete;

    std::optional<DisplayId> create(const VirtualDisplayDescriptor& descriptor);
    bool applySettings(DisplayId display, const VirtualDisplaySettings& settings);
    void destroy(DisplayId display);
    // Why the latest virtual display was refused; empty when it was not.
    const std::string& refusal() const { return refusal_; }
    // Removes what runs that are over left behind on a connection opened afresh.
    void reclaimLeftovers(_XDisplay* x);
    // The server went away, and what was made on it.
    void forget() { outputs_.clear(); }

    const std::map<DisplayId, Output>& outputs() const { return outputs_; }
    const Output* find(DisplayId display) const;
    // The modes this process made for the display (none for displays it did not make).
    const std::vector<unsigned long>& ownModes(DisplayId display) const;
    // A mode of `display` as told (points) from as X shows it (pixels), and back: they differ
    // for an own display made at a desktop scale above 1.
    DisplayMode inPoints(DisplayId display, DisplayMode mode) const;
    DisplayMode inPixels(DisplayId display, DisplayMode mode) const;
    // Keeps where the arrangement shows each virtual display.
    void rememberPlaces(const DisplayArrangement& arrangement);
    // Notes the outputs this process showed that are off on `screen`.
    void noteSwitchedOff(const RandrScreen& screen);
    // Whether a monitor region was shown or an output was switched off, neither lost, to be put
    // back when another program's change took it off the screen.
    bool hasDisplaysToPutBack() const;
    // Those could not be put back: they are no longer online.
    void loseDisplaysToPutBack();

private:
    // Gives a monitor region its modes and shows it in the first one.
    bool applyRegionModes(_XDisplay* x, X11ErrorScope& errors, const RandrScreen& screen, DisplayId display,
                          const VirtualDisplaySettings& settings);
    // Makes the modes for a spare output and shows it in the first one.
    bool applyOutputModes(_XDisplay* x, X11ErrorScope& errors, DisplayId display, const VirtualDisplaySettings& shown);
    // Deletes modes this process made from the output and the server, those still there.
    void deleteModes(_XDisplay* x, DisplayId output, const std::vector<unsigned long>& modes);
    // Records why a virtual display was refused; answers `failure`.
    template <class Result>
    Result refuse(Result failure, std::string reason);

    Host& host_;
    X11DisplayMarks& marks_;
    std::map<DisplayId, Output> outputs_;
    std::string refusal_;
};

}  // namespace quarn::linux_desktop
