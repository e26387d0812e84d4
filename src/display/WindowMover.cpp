/*
 * Turns a touch near a window's edge into a resize done through the accessibility interface.
 * `beginResize` finds the window in the window list, matches it to an accessibility element by its
 * frame, and stores the element, edges, frame and touch point. `resize` works from that stored
 * start each time rather than from the previous step, so a drag past the minimum size and back
 * ends where the finger is.
 */
#include "display/WindowMover.hpp"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Windows whose alpha is at most this are invisible and let touches through.
constexpr double kInvisibleAlpha = 0.05;
// How far an accessibility window's frame may differ from the window list's and still match.
constexpr double kFrameMatchTolerance = 2;

bool finite(Point p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

WindowMover::WindowMover(const Platform& platform)
    : windowList_(platform.windowList), accessibility_(platform.accessibility), workspace_(platform.workspace)
{}

bool WindowMover::beginResize(Point p, double t)
{
    window_.reset();
    // The tolerance and point come from the phone's floats: without finite values there is no
    // band to test.
    if (!windowList_ || !accessibility_ || !finite(p) || !std::isfinite(t)) return false;
    // With a tolerance of 20, inner is 8: a left edge at x = 100 is grabbed from 80 to 108. The
    // top has no inner share, so a top edge at y = 50 is grabbed from 30 to 50.
    const double inner = kInnerBandShare * t;
    auto windows = windowList_->onScreenWindows();
    if (!windows) return false;
    const ProcessId ownPid = workspace_ ? workspace_->ownProcessId() : 0;
    for (const WindowInfo& entry : *windows) {
        // Windows skipped by these tests never reach the `contains` check below, so they do not
        // hide the windows behind them.
        if (entry.layer != 0) continue;
        if (entry.alpha && *entry.alpha <= kInvisibleAlpha) continue;
        if (!entry.ownerPid || *entry.ownerPid == ownPid) continue;
        if (!entry.bounds) continue;
        const Rect& r = *entry.bounds;
        bool inBand = p.x >= r.minX() - t && p.x <= r.maxX() + t && p.y >= r.minY() - t && p.y <= r.maxY() + t;
        if (inBand) {
            Edges edges;
            if (p.x <= r.minX() + inner) edges |= Edges::left;
            if (p.x >= r.maxX() - inner) edges |= Edges::right;
            if (p.y <= r.minY()) edges |= Edges::top;
            if (p.y >= r.maxY() - inner) edges |= Edges::bottom;
            if (!edges.empty()) {
                if (auto window = axWindow(*entry.ownerPid, r)) {
                    window_ = window;
                    edges_ = edges;
                    startFrame_ = r;
                    startPoint_ = p;
                    accessibility_->raise(*window);
                    if (workspace_) workspace_->activate(*entry.ownerPid);
                    return true;
                }
            }
        }
        // A window that holds the point covers those behind it, so the search ends even if no edge
        // was grabbed. A point in the outer band is not inside, and the next window gets its turn.
        if (r.contains(p)) return false;
    }
    return false;
}

void WindowMover::resize(Point p)
{
    if (!window_ || !finite(p)) return;
    const double dx = p.x - startPoint_.x;
    const double dy = p.y - startPoint_.y;
    Rect f = startFrame_;
    if (edges_.contains(Edges::left)) {
        // The opposite edge stays put even at the minimum. From x = 100 and width 500, a drag of
        // 300 to the right would leave 200; the width becomes 240 and x becomes 600 - 240 = 360.
        f.width = std::max(kMinimumWidth, startFrame_.width - dx);
        f.x = startFrame_.maxX() - f.width;
    }
    if (edges_.contains(Edges::right)) f.width = std::max(kMinimumWidth, startFrame_.width + dx);
    if (edges_.contains(Edges::top)) {
        f.height = std::max(kMinimumHeight, startFrame_.height - dy);
        f.y = startFrame_.maxY() - f.height;
    }
    if (edges_.contains(Edges::bottom)) f.height = std::max(kMinimumHeight, startFrame_.height + dy);
    accessibility_->setPosition(*window_, {f.x, f.y});
    accessibility_->setSize(*window_, {f.width, f.height});
}

std::optional<WindowElement> WindowMover::axWindow(ProcessId pid, const Rect& frame) const
{
    auto windows = accessibility_->windows(pid);
    if (!windows) return std::nullopt;
    for (WindowElement window : *windows) {
        auto candidate = accessibility_->frame(window);
        if (!candidate) continue;
        if (std::abs(candidate->minX() - frame.minX()) < kFrameMatchTolerance &&
            std::abs(candidate->minY() - frame.minY()) < kFrameMatchTolerance &&
            std::abs(candidate->width - frame.width) < kFrameMatchTolerance &&
            std::abs(candidate->height - frame.height) < kFrameMatchTolerance) {
            return window;
        }
    }
    return std::nullopt;
}

}  // namespace quarn
