/*
 * Converts edges to text and back; a new edge needs a case in the switch and an entry in
 * kAllEdges.
 */
#include "model/Edge.hpp"

#include "base/RawValue.hpp"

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
    return caseFromRaw(text, kAllEdges);
}

}  // namespace quarn
