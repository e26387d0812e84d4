// The geometry half of DisplayLayout: phone outline, edge spans, spacing and snapping.

#include "model/DisplayLayout.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::DisplayLayout {

namespace {

// In the same units as display bounds, since phoneRect combines the two directly.
struct Outline {
    double width;
    double height;
};

Outline outline(PhoneKind kind)
{
    switch (kind) {
    case PhoneKind::iPhone: return {340, 720};
    case PhoneKind::duo: return {780, 555};
    case PhoneKind::otherPhone: return {340, 730};
    case PhoneKind::fold: return {695, 768};
    case PhoneKind::flip: return {365, 808};
    }
    // Reached only by a value outside the enumerators; it gets the iPhone's size.
    return {340, 720};
}

// How far outside an edge the adjacency probe looks: maximum edges are exclusive, so the
// right and bottom probes need one point less to land in a neighbour.
constexpr double kProbeOutsideLeftTop = 3;
constexpr double kProbeOutsideRightBottom = 2;

// Edges in the order snapping tries them.
constexpr Edge kSnapEdgeOrder[] = {Edge::left, Edge::right, Edge::top, Edge::bottom};

bool runsVertically(Edge edge)
{
    return edge == Edge::left || edge == Edge::right;
}

// `middle` is the coordinate along the edge, the probe's offset goes across it. For bounds from x
// 0 to 1920, the left probe is at x = -3 and the right one at x = 1922.
Point probePoint(const Rect& bounds, Edge edge, double middle)
{
    switch (edge) {
    case Edge::left: return {bounds.minX() - kProbeOutsideLeftTop, middle};
    case Edge::right: return {bounds.maxX() + kProbeOutsideRightBottom, middle};
    case Edge::top: return {middle, bounds.minY() - kProbeOutsideLeftTop};
    case Edge::bottom: return {middle, bounds.maxY() + kProbeOutsideRightBottom};
    }
    return {};
}

}  // namespace

// The stand's height as a fraction of the display's: an external display 1000 high takes up
// another 130 below its bounds.
double foot(DisplayForm form)
{
    switch (form) {
    case DisplayForm::laptop: return 0.05;
    case DisplayForm::allInOne: return 0.21;
    case DisplayForm::external: return 0.13;
    }
    return 0.13;
}

double phoneWidth(PhoneKind kind)
{
    return outline(kind).width;
}

double phoneHeight(PhoneKind kind)
{
    return outline(kind).height;
}

ClosedRange edgeSpan(const Rect& rect, Edge edge)
{
    if (runsVertically(edge)) return {rect.minY(), rect.maxY()};
    return {rect.minX(), rect.maxX()};
}

double phoneLength(Edge edge, PhoneKind kind)
{
    return runsVertically(edge) ? phoneHeight(kind) : phoneWidth(kind);
}

// `along` places the phone's centre as a fraction of the edge and is not clamped here. On a left
// edge from y 0 to 1000, 0.25 puts the centre at 250, so an iPhone 720 high runs from -110 to 610.
// At the bottom the phone also has to clear the stand.
Rect phoneRect(const PhonePlacement& placement, const DisplayInfo& display, PhoneKind kind)
{
    const double w = phoneWidth(kind);
    const double h = phoneHeight(kind);
    const Rect& b = display.bounds;
    const ClosedRange span = edgeSpan(b, placement.edge);
    const double c = span.lower + (span.upper - span.lower) * placement.along;
    switch (placement.edge) {
    case Edge::left: return {b.minX() - w - kGap, c - h / 2, w, h};
    case Edge::right: return {b.maxX() + kGap, c - h / 2, w, h};
    case Edge::top: return {c - w / 2, b.minY() - h - kGap, w, h};
    case Edge::bottom: return {c - w / 2, b.maxY() + b.height * foot(display.form) + kGap, w, h};
    }
    return {};
}

// The part of the edge that the phone lies against, in the display's own coordinates: a phone from
// -110 to 610 on an edge from 0 to 1000 gives 0 to 610. Touching at a single point still yields a
// segment, of no length.
std::optional<ClosedRange> switchSegment(const PhonePlacement& placement, const DisplayInfo& display, PhoneKind kind)
{
    const ClosedRange span = edgeSpan(display.bounds, placement.edge);
    const ClosedRange extent = edgeSpan(phoneRect(placement, display, kind), placement.edge);
    // Written so that a NaN `along` also yields no segment.
    if (!(extent.lower <= span.upper && extent.upper >= span.lower)) return std::nullopt;
    return ClosedRange{std::max(span.lower, extent.lower), std::min(span.upper, extent.upper)};
}

std::vector<DisplayInfo> spacedOut(const std::vector<DisplayInfo>& displays)
{
    std::vector<DisplayInfo> result = displays;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const Rect& own = displays[i].bounds;
        // Tests read the original bounds and only `result` is moved, so the order of the list does
        // not matter. Shifts add up: of three displays side by side, the second moves right by
        // kGap and the third by twice that. A display of positive size never counts itself.
        for (const DisplayInfo& other : displays) {
            if (other.bounds.maxX() <= own.minX()) result[i].bounds.x += kGap;
            if (other.bounds.maxY() <= own.minY()) {
                result[i].bounds.y += kGap + other.bounds.height * foot(other.form);
            }
        }
    }
    return result;
}

// `center` is in the spaced-out arrangement, so distances are measured against `spaced`, while
// neighbours are looked for in the real one, where displays still touch. Spacing changes no sizes,
// so one `along` fits both. With no displays, or no free edge, there is no placement.
std::optional<PhonePlacement> snap(Point center, const std::vector<DisplayInfo>& displays, PhoneKind kind)
{
    const std::vector<DisplayInfo> spaced = spacedOut(displays);
    std::optional<PhonePlacement> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const DisplayInfo& d = displays[i];
        const DisplayInfo& s = spaced[i];
        for (Edge edge : kSnapEdgeOrder) {
            const ClosedRange span = edgeSpan(s.bounds, edge);
            // An edge of no length has no position along it.
            if (!(span.upper > span.lower)) continue;
            const double length = phoneLength(edge, kind);
            double e = runsVertically(edge) ? center.y : center.x;
            // Both limits keep kSnapOverlap of the phone against the edge. With a span of 0 to
            // 1000 and a length of 720, the centre may go from -360 + kSnapOverlap to 1360 -
            // kSnapOverlap, so `along` can fall outside 0 to 1.
            e = std::max(e, span.lower - length / 2 + kSnapOverlap);
            e = std::min(e, span.upper + length / 2 - kSnapOverlap);
            const PhonePlacement candidate{d.uuid, edge, (e - span.lower) / (span.upper - span.lower)};

            const auto segment = switchSegment(candidate, d, kind);
            if (!segment) continue;
            // Only the middle of the segment is probed: a neighbour that touches the edge
            // elsewhere does not rule it out.
            const Point probe = probePoint(d.bounds, edge, (segment->lower + segment->upper) / 2);
            const bool adjoinsAnother =
                std::any_of(displays.begin(), displays.end(),
                            [probe](const DisplayInfo& other) { return other.bounds.contains(probe); });
            if (adjoinsAnother) continue;

            const Point outlineCenter = phoneRect(candidate, s, kind).center();
            const double distance = std::hypot(outlineCenter.x - center.x, outlineCenter.y - center.y);
            // Strictly nearer wins, so on a tie the earlier display stays, and within one display
            // the earlier edge of kSnapEdgeOrder.
            if (!best || distance < bestDistance) {
                best = candidate;
                bestDistance = distance;
            }
        }
    }
    return best;
}

}  // namespace quarn::DisplayLayout
