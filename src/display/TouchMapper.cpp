#include "display/TouchMapper.hpp"

#include "display/PixelScroll.hpp"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

double distance(Point a, Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The point of the display at fractions (x, y) of its width and height, kept on its pixels: a
// touch at the right or bottom edge (fraction 1) or past it lands on the last column or row, not
// on the display beside.
Point touchPoint(const Rect& bounds, double x, double y)
{
    auto onto = [](double at, double min, double size) {
        return std::clamp(min + size * at, min, min + std::max(size - 1, 0.0));
    };
    return {onto(x, bounds.minX(), bounds.width), onto(y, bounds.minY(), bounds.height)};
}

}  // namespace

TouchMapper::TouchMapper(std::shared_ptr<EventPoster> poster, WindowMover& mover, const Clock& clock)
    : poster_(std::move(poster)), mover_(mover), clock_(clock)
{}

void TouchMapper::post(MouseEventType type, Point point, std::optional<std::int64_t> clickState)
{
    if (!poster_) return;
    poster_->postMouse({type, point, MouseButton::left, clickState, 0}, EventTapLocation::session);
}

void TouchMapper::handle(const TouchEvent& touch, const Rect& bounds)
{
    // A position that is not a number maps to no point of the display.
    if (!std::isfinite(touch.x) || !std::isfinite(touch.y)) return;
    const Point p = touchPoint(bounds, touch.x, touch.y);

    switch (touch.phase) {
    case TouchEvent::Phase::down:
    case TouchEvent::Phase::press: touchDown(p, touch, bounds); return;
    case TouchEvent::Phase::move:
        if (mover_.isResizing()) {
            if (pendingClick_ && distance(*pendingClick_, p) < kClickSlop) return;
            pendingClick_.reset();
            mover_.resize(p);
            return;
        }
        if (dragging_) {
            post(MouseEventType::leftMouseDragged, p, clickCount_);
        } else {
            post(MouseEventType::mouseMoved, p, std::nullopt);
        }
        return;
    case TouchEvent::Phase::up:
        if (mover_.isResizing()) {
            mover_.endResize();
            if (pendingClick_) {
                Point q = *pendingClick_;
                pendingClick_.reset();
                clickCount_ = 1;
                post(MouseEventType::leftMouseDown, q, 1);
                post(MouseEventType::leftMouseUp, q, 1);
            }
            return;
        }
        post(MouseEventType::leftMouseUp, p, clickCount_);
        dragging_ = false;
        return;
    case TouchEvent::Phase::scroll:
        if (!poster_) return;
        poster_->warpCursor(p);
        if (auto scroll = pixelScroll(touch.dx, touch.dy, ScrollRounding::truncate)) {
            poster_->postScroll(*scroll, EventTapLocation::session);
        }
        return;
    }
}

void TouchMapper::touchDown(Point p, const TouchEvent& touch, const Rect& bounds)
{
    // The phone sends how near an edge must be to grab it, as a fraction of the width.
    double tolerance = bounds.width * static_cast<double>(touch.dx);
    if (tolerance > 0 && mover_.beginResize(p, tolerance)) {
        pendingClick_ = touch.phase == TouchEvent::Phase::down ? std::optional<Point>(p) : std::nullopt;
        return;
    }
    double now = clock_.uptime();
    double intervalSeconds = poster_ ? poster_->doubleClickInterval() : 0;
    bool continues = now - lastDown_.time < intervalSeconds && distance(lastDown_.point, p) < kMultiClickDistance;
    clickCount_ = continues ? clickCount_ + 1 : 1;
    lastDown_ = {now, p};
    post(MouseEventType::leftMouseDown, p, clickCount_);
    dragging_ = true;
}

void TouchMapper::release()
{
    // A touch cut off by the session's end never lifts. The desktop keeps a posted button down
    // until it is released (on X for ever, with the window manager's grab on it), so the drag
    // ends with a release where the cursor stands, and a grabbed window edge is let go.
    if (mover_.isResizing()) mover_.endResize();
    if (!dragging_) return;
    dragging_ = false;
    std::optional<Point> location;
    if (poster_) location = poster_->cursorLocation();
    post(MouseEventType::leftMouseUp, location.value_or(lastDown_.point), clickCount_);
}

}  // namespace quarn
