#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarn {

// The side of a display beside which the phone sits. Left and right run vertically, top and
// bottom horizontally.
enum class Edge { left, right, top, bottom };

inline constexpr std::array<Edge, 4> kAllEdges = {Edge::left, Edge::right, Edge::top, Edge::bottom};

std::string_view rawValue(Edge edge);
std::optional<Edge> edgeFromRaw(std::string_view text);

}  // namespace quarn
