/*
 * Feeds test events through a simulated tap and reports whether each one passes on. Creation
 * leaves the tap disabled until enable is called. Mouse moves may first be filtered by the watched
 * edge, then a pending notice or the enabled flag and mask decide what reaches the callback.
 */
#include "platform/sim/SimEventTap.hpp"

#include <algorithm>

namespace quarn::sim {

bool SimEventTap::create(MainQueue&, std::uint64_t eventMask, Callback callback)
{
    if (refusesCreation_) return false;
    created_ = true;
    enabled_ = false;
    ++creations_;
    mask_ = eventMask;
    callback_ = std::move(callback);
    return true;
}

void SimEventTap::enable()
{
    if (created_) enabled_ = true;
}

bool SimEventTap::dissociateMouse()
{
    if (inputHeldElsewhere_) return false;
    associated_ = false;
    return true;
}

void SimEventTap::associateMouse()
{
    associated_ = true;
}

void SimEventTap::reserveKey(std::optional<KeyCombination> key)
{
    reserved_ = key;
}

void SimEventTap::disable(TapEventType notice)
{
    if (!created_) return;
    enabled_ = false;
    // Held until feed delivers it in place of an event.
    pendingNotice_ = notice;
}

void SimEventTap::watchEdge(EdgeLocator locate)
{
    locate_ = std::move(locate);
    displaysChanged();
}

void SimEventTap::displaysChanged()
{
    edge_ = locate_ ? locate_() : std::nullopt;
    // A press against the old edge means nothing for the new one.
    pressing_ = released_ = false;
}

void SimEventTap::releaseEdge()
{
    if (!pressing_ || released_) return;
    released_ = true;
    ++edgeReleases_;
}

// True when the tap is to see the move: while it presses on an unreleased edge, and once more when
// the press ends, with zero deltas.
bool SimEventTap::seenAtEdge(TapEvent& event)
{
    auto pressesAgainst = [&](const EdgeLine& line) {
        const Point& l = event.location;
        const bool vertical = line.start.x == line.end.x;
        const double along = vertical ? l.y : l.x;
        const double lo = std::min(vertical ? line.start.y : line.start.x, vertical ? line.end.y : line.end.x);
        const double hi = std::max(vertical ? line.start.y : line.start.x, vertical ? line.end.y : line.end.x);
        if (along < lo || along > hi) return false;
        const double at = vertical ? line.start.x : line.start.y;
        const double position = vertical ? l.x : l.y;
        const double delta = vertical ? event.deltaX : event.deltaY;
        const double permeable = vertical ? line.permeable.x : line.permeable.y;
        // Held on the near side: just before the line when pushing toward higher coordinates,
        // on it when pushing toward lower ones.
        if (permeable < 0) return delta > 0 && position >= at - 1 && position < at;
        // For a vertical line at x = 1920, negative permeable.x needs a rightward move with x from
        // 1919 up to but not including 1920; otherwise a leftward move with x from 1920 up to but
        // not including 1921.
        return delta < 0 && position >= at && position < at + 1;
    };
    if (edge_ && pressesAgainst(*edge_)) {
        pressing_ = true;
        return !released_;
    }
    if (!pressing_) return false;
    pressing_ = released_ = false;
    event.deltaX = event.deltaY = 0;
    return true;
}

bool SimEventTap::feed(const TapEvent& event)
{
    if (!created_) return true;
    TapEvent delivered = event;
    // Moves away from the edge pass without reaching the tap, and don't use up a pending notice.
    if (isMove(event.type) && associated_ && holdsEdges_ && !seenAtEdge(delivered)) return true;
    // Comes before the enabled and mask checks, since disable has just cleared the flag and the
    // notice must still arrive.
    if (pendingNotice_) {
        delivered = TapEvent{};
        delivered.type = *pendingNotice_;
        pendingNotice_.reset();
    } else if (!enabled_ || (mask_ & tapEventBit(event.type)) == 0) {
        return true;
    }
    bool through = callback_(delivered);
    // Records what the callback was given, which may be a notice or a move with its deltas zeroed.
    if (!through) swallowed_.push_back(delivered);
    return through;
}

}  // namespace quarn::sim
