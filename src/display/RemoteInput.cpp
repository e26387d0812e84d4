/*
 * Turns phone messages into posts to the desktop while tracking what is held down. That state
 * shapes later posts: `flags_` goes along with keys, clicks and scrolls, and `buttonDown_` turns
 * moves into drags. `releaseAll` reads the same state to post the matching releases, so a change
 * to how something is pressed needs its counterpart there. Without a poster nothing is posted, but
 * modifiers and the button are still tracked.
 */
#include "display/RemoteInput.hpp"

#include "display/PixelScroll.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quarn {

namespace {

constexpr EventFlags kCommand = 0x100000;
constexpr EventFlags kShift = 0x20000;
constexpr EventFlags kOption = 0x80000;
constexpr EventFlags kControl = 0x40000;
constexpr EventFlags kNumericPad = 0x200000;
constexpr EventFlags kFunction = 0x800000;
// A swipe is a Control-arrow press, marked as coming from the arrow keys of the function pad.
constexpr EventFlags kSwipeFlags = kControl | kNumericPad | kFunction;
// Up arrow; the other arrows follow downwards in the order of the swipe's raw values.
constexpr std::uint16_t kSwipeBaseKeyCode = 126;

constexpr std::int64_t kSingleClick = 1;

std::optional<EventFlags> modifierFlag(std::uint16_t keyCode)
{
    for (const auto& entry : RemoteInput::modifierFlags) {
        if (entry.keyCode == keyCode) return entry.flag;
    }
    return std::nullopt;
}

}  // namespace

// Order matters: `releaseAll` posts the release of a shared flag for the first key listed with it.
const std::array<RemoteInput::ModifierKey, 8> RemoteInput::modifierFlags = {{
    {55, kCommand},
    {54, kCommand},
    {56, kShift},
    {60, kShift},
    {58, kOption},
    {61, kOption},
    {59, kControl},
    {62, kControl},
}};

RemoteInput::RemoteInput(const Platform& platform, const Clock& clock)
    : poster_(platform.eventPoster), windowServer_(platform.windowServer), clock_(clock)
{}

void RemoteInput::key(const KeyEvent& event)
{
    if (auto flag = modifierFlag(event.keyCode)) {
        if (event.down) {
            flags_ |= *flag;
        } else if (flags_ & *flag) {
            flags_ &= ~*flag;
        }
        // The flags are updated first, so a modifier's press already carries its own flag and its
        // release no longer does.
        if (poster_) {
            poster_->postKey({event.keyCode, event.down, true, false, flags_}, EventTapLocation::hid);
        }
        return;
    }
    if (!poster_) return;
    // A second down without an up in between is posted as a repeat.
    bool repeat = event.down && downKeys_.contains(event.keyCode);
    // `downKeys_` changes after a successful post: a press that failed needs no release later, and
    // a key whose release failed stays in the set for `releaseAll` to try again.
    if (!poster_->postKey({event.keyCode, event.down, false, repeat, flags_}, EventTapLocation::hid)) return;
    if (event.down) {
        downKeys_.insert(event.keyCode);
    } else {
        downKeys_.erase(event.keyCode);
    }
}

void RemoteInput::pointer(const PointerEvent& event)
{
    switch (event.kind) {
    case PointerEvent::Kind::move: move(event.dx, event.dy); break;
    case PointerEvent::Kind::down:
        buttonDown_ = true;
        postMouse(MouseEventType::leftMouseDown, MouseButton::left, kSingleClick, flags_);
        break;
    case PointerEvent::Kind::up:
        buttonDown_ = false;
        postMouse(MouseEventType::leftMouseUp, MouseButton::left, kSingleClick, flags_);
        break;
    case PointerEvent::Kind::scroll: scroll(event.dx, event.dy); break;
    case PointerEvent::Kind::click: click(); break;
    case PointerEvent::Kind::rightClick:
        // Press and release are posted together, so a right click leaves nothing held for
        // `releaseAll`.
        postMouse(MouseEventType::rightMouseDown, MouseButton::right, kSingleClick, flags_);
        postMouse(MouseEventType::rightMouseUp, MouseButton::right, kSingleClick, flags_);
        break;
    }
}

void RemoteInput::gesture(SwipeGesture gesture)
{
    if (!poster_) return;
    // A raw value of 2 gives key code 126 - 2 = 124.
    auto keyCode = static_cast<std::uint16_t>(kSwipeBaseKeyCode - static_cast<std::uint16_t>(gesture));
    // The fixed swipe flags are used instead of `flags_`, so a modifier held on the phone does not
    // change what the swipe does.
    poster_->postKey({keyCode, true, false, false, kSwipeFlags}, EventTapLocation::hid);
    poster_->postKey({keyCode, false, false, false, kSwipeFlags}, EventTapLocation::hid);
}

void RemoteInput::releaseAll()
{
    if (poster_) {
        // Ordinary keys go up before the modifiers, so their releases still carry the flags that
        // are held.
        for (std::uint16_t keyCode : downKeys_) {
            poster_->postKey({keyCode, false, false, false, flags_}, EventTapLocation::hid);
        }
    }
    downKeys_.clear();
    for (const auto& entry : modifierFlags) {
        // Each release carries the flags still left: with Command and Shift held, Command goes up
        // with the Shift flag alone, then Shift with none. Clearing the flag also makes the other
        // key of the pair skip.
        if ((flags_ & entry.flag) != entry.flag) continue;
        flags_ &= ~entry.flag;
        if (poster_) poster_->postKey({entry.keyCode, false, true, false, flags_}, EventTapLocation::hid);
    }
    flags_ = 0;
    if (buttonDown_) postMouse(MouseEventType::leftMouseUp, MouseButton::left, kSingleClick, 0);
    buttonDown_ = false;
    // Caps Lock and Num Lock are keys here, not held state: a phone that toggled them must not
    // leave the computer typing in capitals after it has gone.
    if (poster_) poster_->restoreLocks();
}

Point RemoteInput::clamped(Point point) const
{
    std::vector<WindowServer::Display> displays;
    if (windowServer_) displays = windowServer_->activeDisplays();
    if (displays.empty()) return point;
    if (std::any_of(displays.begin(), displays.end(), [&](const auto& d) { return d.bounds.contains(point); })) {
        return point;
    }
    const Rect* nearest = nullptr;
    double nearestDistance = 0;
    for (const auto& display : displays) {
        const Rect& r = display.bounds;
        // On each axis the distance is 0 within the display's span, else the gap to its nearer
        // edge. For a display of 1920 by 1080 at the origin, the point (2000, 500) gives 80 and 0,
        // so 6400 squared, and ends up at (1919, 500). Squares are enough for comparing, and on a
        // tie the earlier display wins.
        double dx = std::max({r.minX() - point.x, point.x - r.maxX(), 0.0});
        double dy = std::max({r.minY() - point.y, point.y - r.maxY(), 0.0});
        double distance = dx * dx + dy * dy;
        if (!nearest || distance < nearestDistance) {
            nearest = &r;
            nearestDistance = distance;
        }
    }
    return {std::min(std::max(point.x, nearest->minX()), nearest->maxX() - 1),
            std::min(std::max(point.y, nearest->minY()), nearest->maxY() - 1)};
}

// An unknown cursor position counts as the origin, so buttons and moves still have a place to
// start from.
Point RemoteInput::currentLocation() const
{
    std::optional<Point> location = poster_ ? poster_->cursorLocation() : std::nullopt;
    return location.value_or(Point{0, 0});
}

bool RemoteInput::postMouse(MouseEventType type, MouseButton button, std::int64_t clickState, EventFlags flags)
{
    if (!poster_) return false;
    return poster_->postMouse({type, currentLocation(), button, clickState, flags}, EventTapLocation::hid);
}

void RemoteInput::move(double dx, double dy)
{
    if (!poster_) return;
    Point current = currentLocation();
    // The phone sends distances, the desktop wants a position: the move is added to the current
    // cursor location and kept on the displays.
    Point target = clamped({current.x + dx, current.y + dy});
    // An amount that is not a number (or infinite with no display to stop it) has no place to
    // go: such a move is dropped rather than posted.
    if (!std::isfinite(target.x) || !std::isfinite(target.y)) return;
    MouseEventType type = buttonDown_ ? MouseEventType::leftMouseDragged : MouseEventType::mouseMoved;
    poster_->postMouse({type, target, MouseButton::left, kSingleClick, flags_}, EventTapLocation::hid);
}

void RemoteInput::scroll(double dx, double dy)
{
    if (!poster_) return;
    if (auto event = pixelScroll(dx, dy, ScrollRounding::nearest, flags_)) {
        poster_->postScroll(*event, EventTapLocation::hid);
    }
}

void RemoteInput::click()
{
    double now = clock_.uptime();
    double intervalSeconds = poster_ ? poster_->doubleClickInterval() : 0;
    // Each click is measured against the one before it, not the first of the series. With an
    // interval of 0.5 s, clicks at 10.0, 10.3 and 10.6 s count 1, 2 and 3, and one at 11.2 s
    // starts again at 1. Without a poster the interval is 0, so the count stays at 1.
    std::int64_t count = now - lastClick_.time < intervalSeconds ? lastClick_.count + 1 : kSingleClick;
    lastClick_ = {now, count};
    // Press and release carry the same count, which is how the desktop tells a double click from
    // two single ones.
    postMouse(MouseEventType::leftMouseDown, MouseButton::left, count, flags_);
    postMouse(MouseEventType::leftMouseUp, MouseButton::left, count, flags_);
}

}  // namespace quarn
