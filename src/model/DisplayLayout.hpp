#pragma once

#include "base/ClosedRange.hpp"
#include "base/Point.hpp"
#include "base/Rect.hpp"
#include "model/DisplayInfo.hpp"
#include "model/Edge.hpp"
#include "model/PhoneKind.hpp"
#include "model/PhonePlacement.hpp"

#include <cstdint>
#include <optional>
#include <vector>

// The picture of the computer's displays that places the phone beside them, and its geometry.
// Coordinates are global display coordinates in points, y growing downwards ("top" is the side
// with the smaller y).
namespace quarn::DisplayLayout {

// The vendor number this application gives its own virtual displays; such displays are never
// taken for physical ones.
inline constexpr std::uint32_t kVirtualDisplayVendorNumber = 0x4B51;

// Space between a display's edge and the phone outline, and between displays in `spacedOut`.
inline constexpr double kGap = 130;

// The least length of the phone that a snapped placement keeps alongside the edge.
inline constexpr double kSnapOverlap = 120;

// The display a placement refers to: the first whose uuid equals `placement.display`, else the
// first main display, else the first display; none for an empty list.
std::optional<DisplayInfo> display(const PhonePlacement& placement, const std::vector<DisplayInfo>& displays);

// The share of a display's height that its stand or base adds below it.
double foot(DisplayForm form);

// The outline (width along x, height along y) of a phone of that kind, upright whatever the edge.
double phoneWidth(PhoneKind kind);
double phoneHeight(PhoneKind kind);

// minY...maxY of the rectangle for left and right, minX...maxX for top and bottom.
ClosedRange edgeSpan(const Rect& rect, Edge edge);

// The outline's extent along the edge: its height for left and right, its width for top and
// bottom.
double phoneLength(Edge edge, PhoneKind kind);

// The outline of a phone of that kind beside `display` at `placement.edge` and `placement.along` (the caller picks the
// display; `placement.display` is not consulted).
Rect phoneRect(const PhonePlacement& placement, const DisplayInfo& display, PhoneKind kind);

// The part of the display's edge that the phone faces. None when the outline lies wholly beyond
// the edge's ends (an `along` far outside 0...1): edge switching is then impossible.
std::optional<ClosedRange> switchSegment(const PhonePlacement& placement, const DisplayInfo& display, PhoneKind kind);

// The displays moved apart so that a phone outline and a display's stand fit between
// neighbours: right by kGap per display wholly to the left, down by kGap plus that display's
// foot per display wholly above. Order, sizes and other fields are kept.
std::vector<DisplayInfo> spacedOut(const std::vector<DisplayInfo>& displays);

// The free edge placement nearest to the centre of a dragged phone of that kind, given in the
// coordinates of `spacedOut(displays)`. Edges that adjoin another display are skipped; on ties the earlier
// display and edge win. None when no edge qualifies.
std::optional<PhonePlacement> snap(Point center, const std::vector<DisplayInfo>& displays, PhoneKind kind);

}  // namespace quarn::DisplayLayout
