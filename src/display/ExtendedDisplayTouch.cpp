// The phone's touches, swipes, keys and pointer on the shown display, its snapshot requests,
// and the watch of whether the cursor is on that display.
#include "display/ExtendedDisplay.hpp"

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
    auto onto = [](double at, double min, double size) { return std::clamp(min + size * at, min, min + std::max(size - 1, 0.0)); };
    return {onto(x, bounds.minX(), bounds.width), onto(y, bounds.minY(), bounds.height)};
}

}  // namespace

ExtendedDisplay::Companions ExtendedDisplay::builtInCompanions()
{
    // The companions live inside this object, so they may hold it plainly.
    Companions companions;
    companions.touch = [this](const TouchEvent& touch) { handle(touch); };
    companions.key = [this](const KeyEvent& key) { remoteInput_.key(key); };
    companions.pointer = [this](const PointerEvent& pointer) { remoteInput_.pointer(pointer); };
    companions.gesture = [this](SwipeGesture gesture) { remoteInput_.gesture(gesture); };
    companions.snapshotRequest = [this] { replySnapshot(); };
    companions.watchCursor = [this](std::optional<DisplayId> displayID) { watchCursor(displayID); };
    companions.startPlacer = [this](DisplayId displayID) { placer_.start(displayID); };
    companions.stopPlacer = [this] { placer_.stop(); };
    companions.releaseInput = [this] { remoteInput_.releaseAll(); };
    return companions;
}

std::optional<Rect> ExtendedDisplay::boundsOf(DisplayId displayID) const
{
    if (!services_.platform.windowServer) return std::nullopt;
    for (const auto& display : services_.platform.windowServer->activeDisplays()) {
        if (display.id == displayID) return display.bounds;
    }
    return std::nullopt;
}

void ExtendedDisplay::postTouchMouse(MouseEventType type, Point point, std::optional<std::int64_t> clickState)
{
    if (!services_.platform.eventPoster) return;
    services_.platform.eventPoster->postMouse({type, point, MouseButton::left, clickState, 0},
                                              EventTapLocation::session);
}

void ExtendedDisplay::handle(const TouchEvent& touch)
{
    if (!targetDisplay_) return;
    // A position that is not a number maps to no point of the display.
    if (!std::isfinite(touch.x) || !std::isfinite(touch.y)) return;
    auto bounds = boundsOf(*targetDisplay_);
    if (!bounds) return;
    const Point p = touchPoint(*bounds, touch.x, touch.y);

    switch (touch.phase) {
    case TouchEvent::Phase::down:
    case TouchEvent::Phase::press: {
        double tolerance = bounds->width * static_cast<double>(touch.dx);
        if (tolerance > 0 && windowMover_.beginResize(p, tolerance)) {
            pendingClick_ = touch.phase == TouchEvent::Phase::down ? std::optional<Point>(p) : std::nullopt;
            return;
        }
        double now = services_.clock.uptime();
        double interval = services_.platform.eventPoster ? services_.platform.eventPoster->doubleClickInterval() : 0;
        bool continues = now - lastDown_.time < interval && distance(lastDown_.point, p) < kMultiClickDistance;
        clickCount_ = continues ? clickCount_ + 1 : 1;
        lastDown_ = {now, p};
        postTouchMouse(MouseEventType::leftMouseDown, p, clickCount_);
        dragging_ = true;
        return;
    }
    case TouchEvent::Phase::move:
        if (windowMover_.isResizing()) {
            if (pendingClick_ && distance(*pendingClick_, p) < kClickSlop) return;
            pendingClick_.reset();
            windowMover_.resize(p);
            return;
        }
        if (dragging_) {
            postTouchMouse(MouseEventType::leftMouseDragged, p, clickCount_);
        } else {
            postTouchMouse(MouseEventType::mouseMoved, p, std::nullopt);
        }
        return;
    case TouchEvent::Phase::up:
        if (windowMover_.isResizing()) {
            windowMover_.endResize();
            if (pendingClick_) {
                Point q = *pendingClick_;
                pendingClick_.reset();
                clickCount_ = 1;
                postTouchMouse(MouseEventType::leftMouseDown, q, 1);
                postTouchMouse(MouseEventType::leftMouseUp, q, 1);
            }
            return;
        }
        postTouchMouse(MouseEventType::leftMouseUp, p, clickCount_);
        dragging_ = false;
        return;
    case TouchEvent::Phase::scroll: {
        auto* poster = services_.platform.eventPoster.get();
        if (!poster) return;
        poster->warpCursor(p);
        if (auto scroll = pixelScroll(touch.dx, touch.dy, ScrollRounding::truncate)) {
            poster->postScroll(*scroll, EventTapLocation::session);
        }
        return;
    }
    }
}

void ExtendedDisplay::releaseTouch()
{
    // A touch cut off by the session's end never lifts. The desktop keeps a posted button down
    // until it is released (on X for ever, with the window manager's grab on it), so the drag
    // ends with a release where the cursor stands, and a grabbed window edge is let go.
    if (windowMover_.isResizing()) windowMover_.endResize();
    if (!dragging_) return;
    dragging_ = false;
    std::optional<Point> location;
    if (services_.platform.eventPoster) location = services_.platform.eventPoster->cursorLocation();
    postTouchMouse(MouseEventType::leftMouseUp, location.value_or(lastDown_.point), clickCount_);
}

void ExtendedDisplay::replySnapshot()
{
    if (!capture_) return;
    // Requests that come while a snapshot is pending are answered by it (the capture makes one
    // at a time). The reply holds the coordinator: it lives for the whole run anyway.
    capture_->snapshot([self = shared_from_this()](std::optional<Bytes> jpeg) {
        if (jpeg) self->server_->send(WireType::snapshot, std::move(*jpeg));
    });
}

void ExtendedDisplay::watchCursor(std::optional<DisplayId> displayID)
{
    cursorTimer_.cancel();
    cursorTimer_ = {};
    if (!displayID) return;
    cursorTimer_ = services_.main.every(kCursorWatchIntervalSeconds, [weak = weak_from_this(), id = *displayID] {
        auto self = weak.lock();
        if (!self || !self->services_.platform.eventPoster) return;
        auto location = self->services_.platform.eventPoster->cursorLocation();
        if (!location) return;
        auto bounds = self->boundsOf(id);
        bool inside = bounds && bounds->contains(*location);
        if (inside == self->cursorOnPhone_) return;
        self->cursorOnPhone_ = inside;
        call(self->onIconStateChange);
    });
}

}  // namespace quarn
