#include "platform/DisplayArrangement.hpp"

#include <algorithm>

namespace quarn {

Rect DisplayArrangement::Entry::bounds() const
{
    if (current >= modes.size()) return {origin.x, origin.y, 0, 0};
    const WindowServer::DisplayMode& mode = modes[current];
    return {origin.x, origin.y, static_cast<double>(mode.width), static_cast<double>(mode.height)};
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
    Entry* mainEntry = find(main);
    if (!mainEntry) return;
    const Point shift = mainEntry->origin;
    for (Entry& e : displays) {
        e.origin.x -= shift.x;
        e.origin.y -= shift.y;
        if (e.formerOrigin) {
            e.formerOrigin->x -= shift.x;
            e.formerOrigin->y -= shift.y;
        }
    }
}

bool DisplayArrangement::apply(const std::vector<Request>& requests)
{
    DisplayArrangement next = *this;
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
            if (!master || master->id == d->id) return false;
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
            break;
        }
    }
    next.keepMainAtOrigin();
    *this = std::move(next);
    return true;
}

}  // namespace quarn
