/*
 * Keeps the positions, modes and mirroring of a set of displays consistent while a batch of
 * requests changes them. `apply` works on a copy: it carries out the requests in order, then
 * pushes the moved displays off the others, then shifts everything so that the main display is
 * back at the origin, and only then replaces the arrangement. An invalid request returns early and
 * leaves the arrangement untouched. Mirroring stays one level deep, which is why a single lookup
 * is enough to find a display's real master.
 */
#include "platform/DisplayArrangement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// Whether the rectangles share some area (touching edges do not count).
bool overlap(const Rect& a, const Rect& b)
{
    // The size checks matter because a rectangle of zero size lying inside another would pass the
    // strict edge comparisons.
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.minX() < b.maxX() && b.minX() < a.maxX() &&
           a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

Rect DisplayArrangement::Entry::bounds() const
{
    // Without a valid mode the display has a position but no area, so it neither blocks others nor
    // gets pushed.
    if (current >= modes.size()) return {origin.x, origin.y, 0, 0};
    const WindowServer::DisplayMode& mode = modes[current];
    return {origin.x, origin.y, std::max(static_cast<double>(mode.width), pannedWidth),
            std::max(static_cast<double>(mode.height), pannedHeight)};
}

DisplayArrangement::Entry* DisplayArrangement::find(DisplayId id)
{
    auto it = std::find_if(displays.begin(), displays.end(), [id](const Entry& e) { return e.id == id; });
    return it == displays.end() ? nullptr : &*it;
}

void DisplayArrangement::placeBesideOthers(Entry& entry)
{
    double right = 0;
    bool any = false;
    for (const Entry& e : displays) {
        if (&e == &entry) continue;
        // The first edge is taken as it is, not compared with 0, so displays lying wholly at
        // negative x still give their true right edge.
        right = any ? std::max(right, e.bounds().maxX()) : e.bounds().maxX();
        any = true;
    }
    entry.origin = {right, 0};
}

void DisplayArrangement::stopMirroring(Entry& entry)
{
    entry.mirrors = kNoDisplay;
    if (entry.formerOrigin) entry.origin = *entry.formerOrigin;
    else placeBesideOthers(entry);
    entry.formerOrigin.reset();
}

void DisplayArrangement::keepMainAtOrigin()
{
    // Does nothing when the main display is not in the list. The shift is a copy because the loop
    // changes the main entry's own origin too. If main was moved to (100, 0), a display at (1920,
    // 0) ends at (1820, 0).
    Entry* mainEntry = find(main);
    if (!mainEntry) return;
    const Point shift = mainEntry->origin;
    for (Entry& e : displays) {
        e.origin.x -= shift.x;
        e.origin.y -= shift.y;
        // Remembered positions shift as well, or a display that stops mirroring would return to a
        // place in the old coordinates.
        if (e.formerOrigin) {
            e.formerOrigin->x -= shift.x;
            e.formerOrigin->y -= shift.y;
        }
    }
}

void DisplayArrangement::moveOffOthers(Entry& entry)
{
    // The displays it must keep clear of: not itself, not its mirrors.
    std::vector<Rect> others;
    for (const Entry& e : displays) {
        if (&e != &entry && e.mirrors != entry.id) others.push_back(e.bounds());
    }
    const Rect start = entry.bounds();
    auto overlapped = [&](const Rect& r) {
        return std::find_if(others.begin(), others.end(), [&](const Rect& o) { return overlap(r, o); });
    };
    if (overlapped(start) == others.end()) return;

    // In each direction, past whatever it overlaps until nothing is left; the nearest wins.
    enum Direction { right, left, down, up };
    std::optional<Point> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (Direction direction : std::array{right, left, down, up}) {
        Rect r = start;
        // Each step moves strictly onward in one direction, past the rectangle it hit, so none is
        // met twice and the loop ends. With another display at (0, 0) sized 1920x1080 and this one
        // at (1500, 100) sized 1000x800, right costs 420, left 2500, down 980 and up 900, so it
        // lands at (1920, 100).
        for (auto o = overlapped(r); o != others.end(); o = overlapped(r)) {
            switch (direction) {
            case right: r.x = o->maxX(); break;
            case left: r.x = o->minX() - r.width; break;
            case down: r.y = o->maxY(); break;
            case up: r.y = o->minY() - r.height; break;
            }
        }
        const double distance = std::abs(r.x - start.x) + std::abs(r.y - start.y);
        // Strictly less, so on a tie the earlier direction wins: right, left, down, up.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = Point{r.x, r.y};
        }
    }
    entry.origin = *best;
    for (Entry& e : displays) {
        if (e.mirrors == entry.id) e.origin = entry.origin;
    }
}

bool DisplayArrangement::apply(const std::vector<Request>& requests)
{
    DisplayArrangement next = *this;
    std::vector<DisplayId> moved;
    for (const Request& r : requests) {
        Entry* d = next.find(r.display);
        if (!d) return false;
        switch (r.kind) {
        case Request::Kind::mirror: {
            if (r.master == kNoDisplay) {
                if (d->mirrors != kNoDisplay) next.stopMirroring(*d);
                break;
            }
            Entry* master = next.find(r.master);
            if (master && master->mirrors != kNoDisplay) master = next.find(master->mirrors);
            // Checked after the redirect above, so it also refuses a swap: if A mirrors B, asking
            // B to mirror A resolves to B itself.
            if (!master || master->id == d->id) return false;
            // Recorded only when mirroring begins; switching from one master to another keeps the
            // position from before the first.
            if (d->mirrors == kNoDisplay) d->formerOrigin = d->origin;
            d->mirrors = master->id;
            d->origin = master->origin;
            for (Entry& e : next.displays) {
                if (e.mirrors != d->id) continue;
                e.mirrors = master->id;
                e.origin = master->origin;
            }
            break;
        }
        case Request::Kind::mode: {
            auto mode = std::find(d->modes.begin(), d->modes.end(), r.mode);
            if (mode == d->modes.end()) return false;
            d->current = static_cast<std::size_t>(mode - d->modes.begin());
            break;
        }
        case Request::Kind::origin:
            if (d->mirrors != kNoDisplay) return false;
            d->origin = r.origin;
            for (Entry& e : next.displays) {
                if (e.mirrors == d->id) e.origin = r.origin;
            }
            // The main display is not pushed away; the others shift around it in
            // `keepMainAtOrigin`. Overlaps wait until all requests are done, so displays that
            // trade places in one batch are judged by their final positions.
            if (d->id != next.main) moved.push_back(d->id);
            break;
        }
    }
    for (DisplayId id : moved) {
        if (Entry* d = next.find(id)) next.moveOffOthers(*d);
    }
    next.keepMainAtOrigin();
    *this = std::move(next);
    return true;
}

}  // namespace quarn
