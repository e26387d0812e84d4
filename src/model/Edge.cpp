#include "model/Edge.hpp"

namespace quarn {

std::string_view rawValue(Edge edge)
{
    switch (edge) {
    case Edge::left: return "left";
    case Edge::right: return "right";
    case Edge::top: return "top";
    case Edge::bottom: return "bottom";
    }
    return "right";
}

std::optional<Edge> edgeFromRaw(std::string_view text)
{
    for (Edge edge : kAllEdges) {
        if (rawValue(edge) == text) return edge;
    }
    return std::nullopt;
}

}  // namespace quarn
