#pragma once

#include "base/Point.hpp"
#include "base/Rect.hpp"
#include "platform/WindowServer.hpp"

#include <optional>
#include <vector>

namespace quarn {

// The arrangement of the online displays as a window server keeps it, and the rules by which
// a configuration transaction changes it. Shared by the window-server backends so that every
// one of them keeps the same rules:
// - a display that mirrors another shares its master's origin; mirroring a display that
//   mirrors yet another joins that one's master, and the displays that mirrored the new mirror
//   follow it to its master; a display cannot mirror itself;
// - a display that stops mirroring goes back to where it was before it began to, or when that
//   is not known, to the right of every other display, top at 0;
// - a display that mirrors cannot be moved on its own; moving a master moves its mirrors;
// - the main display stays at (0, 0): moving it moves every display by the same amount;
// - a display moved onto others is moved on, by the shortest way along one axis, until it
//   overlaps none (as the system arranges displays); its mirrors go with it.
struct DisplayArrangement {
    struct Entry {
        DisplayId id = kNoDisplay;
        Point origin;
        std::vector<WindowServer::DisplayMode> modes;
        std::size_t current = 0;  // index into modes
        DisplayId mirrors = kNoDisplay;
        // Where it was before it began to mirror.
        std::optional<Point> formerOrigin;
        // The area it pans over where the user made that larger than its mode (X's panning):
        // the display takes that much of the desktop.
        double pannedWidth = 0;
        double pannedHeight = 0;

        Rect bounds() const;
    };

    struct Request {
        enum class Kind { mirror, mode, origin };
        Kind kind = Kind::origin;
        DisplayId display = kNoDisplay;
        DisplayId master = kNoDisplay;   // mirror
        WindowServer::DisplayMode mode;  // mode: one of the display's modes
        Point origin;                    // origin
    };

    std::vector<Entry> displays;
    DisplayId main = kNoDisplay;

    Entry* find(DisplayId id);
    // Applies the requests in order, all or none: false (and unchanged) when one is invalid.
    bool apply(const std::vector<Request>& requests);
    void placeBesideOthers(Entry& entry);
    // The entry mirrors nothing any more and goes back to its former origin (or beside the others).
    void stopMirroring(Entry& entry);
    void keepMainAtOrigin();

private:
    // Moves the entry (and its mirrors) off every display it overlaps.
    void moveOffOthers(Entry& entry);
};

}  // namespace quarn
