/*
 * Works out which part of a display's edge borders the phone and answers three questions from it.
 * Each answer starts by listing the displays and passing them to facing(), so changed settings or
 * displays take effect on the next call. line() and push() need a facing stretch and give nothing
 * without one, while pointInside() can fall back on the whole edge. Coordinates grow to the right
 * and downward, so the top edge is at minY.
 */
#include "dongle/PhoneEdge.hpp"

#include "model/DisplayLayout.hpp"

#include <algorithm>

namespace quarn {

namespace {

// The cursor comes back this far inside the phone-side edge.
constexpr double kReturnInset = 40;

}  // namespace

// `settings` is kept by reference and must outlive this object.
PhoneEdge::PhoneEdge(const Settings& settings, std::shared_ptr<WindowServer> windowServer,
                     std::shared_ptr<PowerSources> powerSources)
    : settings_(settings), displays_(std::move(windowServer), std::move(powerSources))
{}

std::optional<PhoneEdge::Facing> PhoneEdge::facing(const std::vector<DisplayInfo>& displays) const
{
    PhonePlacement placement = settings_.placement();
    std::optional<DisplayInfo> display = DisplayLayout::display(placement, displays);
    if (!display) return std::nullopt;
    // The segment may be empty although the display was found; the bounds are still returned
    // because pointInside() can use them alone.
    return Facing{display->bounds, DisplayLayout::switchSegment(placement, *display, settings_.phoneKind())};
}

std::optional<EventTap::EdgeLine> PhoneEdge::line() const
{
    if (!settings_.edgeSwitch()) return std::nullopt;
    std::optional<Facing> f = facing(displays_.list());
    if (!f || !f->segment) return std::nullopt;
    const Rect& d = f->bounds;
    const double lo = f->segment->lower;
    const double hi = f->segment->upper;
    // The last pair of each line is a unit vector pointing from the edge into the display.
    switch (settings_.edge()) {
    case Edge::left: return EventTap::EdgeLine{{d.minX(), lo}, {d.minX(), hi}, {1, 0}};
    case Edge::right: return EventTap::EdgeLine{{d.maxX(), lo}, {d.maxX(), hi}, {-1, 0}};
    case Edge::top: return EventTap::EdgeLine{{lo, d.minY()}, {hi, d.minY()}, {0, 1}};
    case Edge::bottom: return EventTap::EdgeLine{{lo, d.maxY()}, {hi, d.maxY()}, {0, -1}};
    }
    return std::nullopt;
}

std::optional<double> PhoneEdge::push(const TapEvent& move) const
{
    std::vector<DisplayInfo> displays = displays_.list();
    std::optional<Facing> f = facing(displays);
    if (!f || !f->segment) return std::nullopt;
    const Rect& d = f->bounds;
    const ClosedRange& segment = *f->segment;
    const Point l = move.location;
    const double dx = move.deltaX;
    const double dy = move.deltaY;

    // Both ends of the stretch count as part of it.
    auto along = [&](double v) { return segment.lower <= v && v <= segment.upper; };
    bool pushing = false;
    double p = 0;
    Point probe;
    switch (settings_.edge()) {
    case Edge::left:
        pushing = l.x <= d.minX() && along(l.y) && dx < 0;
        p = -dx;
        probe = {d.minX() - 3, l.y};
        break;
    case Edge::right:
        // On a display ending at x = 1920, the pointer pushes from 1919 on, since it must also lie
        // within the bounds. The probe at 1922 then looks for a neighbouring display.
        pushing = l.x >= d.maxX() - 1 && along(l.y) && dx > 0;
        p = dx;
        probe = {d.maxX() + 2, l.y};
        break;
    case Edge::top:
        pushing = l.y <= d.minY() && along(l.x) && dy < 0;
        p = -dy;
        probe = {l.x, d.minY() - 3};
        break;
    case Edge::bottom:
        pushing = l.y >= d.maxY() - 1 && along(l.x) && dy > 0;
        p = dy;
        probe = {l.x, d.maxY() + 2};
        break;
    }
    // An outer edge: no display continues beyond it.
    const bool outer = std::none_of(displays.begin(), displays.end(),
                                    [&](const DisplayInfo& other) { return other.bounds.contains(probe); });
    if (!pushing || !d.contains(l) || !outer) return std::nullopt;
    return p;
}

Point PhoneEdge::pointInside(Point near) const
{
    std::optional<Facing> f = facing(displays_.list());
    if (!f) return near;
    const Rect& d = f->bounds;
    // Without a segment facing the phone the whole edge serves, so the point stays on the display.
    ClosedRange segment = f->segment.value_or(DisplayLayout::edgeSpan(d, settings_.edge()));
    // Keeps the point at least 1 inside both ends: for a stretch from 200 to 800, 900 becomes 799
    // and 100 becomes 201. In a stretch shorter than 2, the upper limit wins.
    auto clamp = [&](double v) { return std::min(std::max(v, segment.lower + 1), segment.upper - 1); };
    switch (settings_.edge()) {
    case Edge::left: return {d.minX() + kReturnInset, clamp(near.y)};
    case Edge::right: return {d.maxX() - kReturnInset, clamp(near.y)};
    case Edge::top: return {clamp(near.x), d.minY() + kReturnInset};
    case Edge::bottom: return {clamp(near.x), d.maxY() - kReturnInset};
    }
    return near;
}

}  // namespace quarn
