#pragma once

#include "base/Point.hpp"
#include "base/Rect.hpp"
#include "platform/Platform.hpp"

#include <cstdint>
#include <optional>

namespace quarn {

// Lets a touch grab the edge of another application's window and resize it by dragging: a
// touch on or just outside an edge of the topmost window under it grabs that edge (or two, at
// a corner). Main thread only.
class WindowMover {
public:
    // Which edges of the grabbed window follow the drag.
    struct Edges {
        std::int64_t rawValue = 0;

        static const Edges left;
        static const Edges right;
        static const Edges top;
        static const Edges bottom;

        bool contains(Edges other) const { return (rawValue & other.rawValue) == other.rawValue; }
        bool empty() const { return rawValue == 0; }
        Edges& operator|=(Edges other)
        {
            rawValue |= other.rawValue;
            return *this;
        }
        friend Edges operator|(Edges a, Edges b) { return a |= b; }
        friend bool operator==(Edges, Edges) = default;
    };

    // A touch never makes a window smaller than this.
    static constexpr double kMinimumWidth = 240;
    static constexpr double kMinimumHeight = 140;
    // The part of the tolerance that reaches inside the window at its left, right and bottom.
    static constexpr double kInnerBandShare = 0.4;

    explicit WindowMover(const Platform& platform);

    // Drops any earlier grab, then grabs the edge of the topmost window under `point` when the
    // point lies within `tolerance` points of it; raises the window and activates its owner.
    bool beginResize(Point point, double tolerance);
    // Moves the grabbed edges with the touch; nothing without a grab.
    void resize(Point point);
    bool isResizing() const { return window_.has_value(); }
    void endResize() { window_.reset(); }

    Edges edges() const { return edges_; }

    // The accessibility window of process `pid` whose frame lies within 2 points of `frame`.
    std::optional<WindowElement> axWindow(ProcessId pid, const Rect& frame) const;

private:
    std::shared_ptr<WindowList> windowList_;
    std::shared_ptr<Accessibility> accessibility_;
    std::shared_ptr<Workspace> workspace_;

    std::optional<WindowElement> window_;
    Edges edges_;
    Rect startFrame_;
    Point startPoint_;
};

inline constexpr WindowMover::Edges WindowMover::Edges::left{1};
inline constexpr WindowMover::Edges WindowMover::Edges::right{2};
inline constexpr WindowMover::Edges WindowMover::Edges::top{4};
inline constexpr WindowMover::Edges WindowMover::Edges::bottom{8};

}  // namespace quarn
