#include "platform/linux/X11EventPoster.hpp"

#include "platform/linux/X11Buttons.hpp"
#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11KeySymbols.hpp"
#include "platform/linux/X11LockedModifiers.hpp"
#include "platform/linux/X11MainDisplay.hpp"
#include "platform/linux/X11RootPointer.hpp"
#include "platform/linux/XSettings.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace quarn::linux_desktop {

namespace {

constexpr const char* kDoubleClickSetting = "Net/DoubleClickTime";
// A double-click interval outside this (milliseconds) is not taken from the desktop.
constexpr std::int32_t kLongestDoubleClickMs = 5000;
constexpr double kMsPerSecond = 1000;

std::optional<EventFlags> modifierFlagOf(KeySym keySym)
{
    for (const auto& modifier : X11KeySymbols::modifiers()) {
        if (keySym == modifier.leftKeySym || keySym == modifier.rightKeySym) return modifier.flag;
    }
    return std::nullopt;
}

bool isLockKey(KeySym keySym)
{
    return keySym == XK_Caps_Lock || keySym == XK_Num_Lock || keySym == XK_Shift_Lock || keySym == XK_Scroll_Lock;
}

}  // namespace

X11EventPoster::X11EventPoster(std::string displayName)
    : displayName_(std::move(displayName)), connection_(displayName_)
{}

_XDisplay* X11EventPoster::connection()
{
    bool fresh = !verified_ || connection_.broken();
    ::Display* x = connection_.get();
    if (!x) {
        verified_ = false;
        return nullptr;
    }
    if (fresh) {
        // A new server knows nothing of what an earlier one held.
        heldModifiers_.clear();
        lockedBefore_.reset();
        verticalRemainder_ = 0;
        horizontalRemainder_ = 0;
        motion_.reset();
        cursor_.reset();
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        if (!XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor)) {
            connection_.disconnect();
            return nullptr;
        }
        verified_ = true;
    }
    return x;
}

std::optional<std::pair<int, int>> X11EventPoster::toRoot(Point location)
{
    Point origin = mainDisplay_.origin(connection_);
    auto rootX = rootCoordinate(location.x, origin.x);
    auto rootY = rootCoordinate(location.y, origin.y);
    if (!rootX || !rootY) return std::nullopt;
    return std::pair{*rootX, *rootY};
}

std::vector<unsigned> X11EventPoster::pressMissingModifiers(_XDisplay* x, EventFlags flags)
{
    std::vector<unsigned> pressed;
    for (const auto& modifier : X11KeySymbols::modifiers()) {
        if (!(flags & modifier.flag)) continue;
        bool held = std::any_of(heldModifiers_.begin(), heldModifiers_.end(),
                                [&](const auto& entry) { return entry.second == modifier.flag; });
        if (held) continue;
        KeyCode keycode = XKeysymToKeycode(x, modifier.leftKeySym);
        if (keycode == 0) continue;
        XTestFakeKeyEvent(x, keycode, True, CurrentTime);
        pressed.push_back(keycode);
    }
    return pressed;
}

void X11EventPoster::releaseKeys(_XDisplay* x, const std::vector<unsigned>& keycodes)
{
    for (auto it = keycodes.rbegin(); it != keycodes.rend(); ++it) XTestFakeKeyEvent(x, *it, False, CurrentTime);
}

bool X11EventPoster::postKey(const KeyboardEvent& event, EventTapLocation)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection();
    auto keySym = X11KeySymbols::forKeyCode(event.keyCode);
    if (!x || !keySym) return false;
    KeyCode keycode = XKeysymToKeycode(x, *keySym);
    if (keycode == 0) return false;
    X11ErrorScope errors(x);
    if (isLockKey(*keySym) && !lockedBefore_) lockedBefore_ = X11LockedModifiers::read(x);
    if (event.flagsChanged) {
        XTestFakeKeyEvent(x, keycode, event.down, CurrentTime);
        auto flag = modifierFlagOf(*keySym);
        if (event.down && flag) heldModifiers_[keycode] = *flag;
        if (!event.down) heldModifiers_.erase(keycode);
        // The event carries every modifier still held: a flag it lacks lets go of all its keys
        // (one key-up for a flag held through both the left and the right key).
        for (auto it = heldModifiers_.begin(); it != heldModifiers_.end();) {
            if (event.flags & it->second) {
                ++it;
                continue;
            }
            XTestFakeKeyEvent(x, it->first, False, CurrentTime);
            it = heldModifiers_.erase(it);
        }
    } else {
        auto pressed = pressMissingModifiers(x, event.flags);
        XTestFakeKeyEvent(x, keycode, event.down, CurrentTime);
        releaseKeys(x, pressed);
    }
    return !errors.failed() && !connection_.broken();
}

bool X11EventPoster::postMouse(const MouseEvent& event, EventTapLocation)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection();
    if (!x) return false;
    auto root = toRoot(event.location);
    if (!root) return false;
    cursor_.reset();
    X11ErrorScope errors(x);
    XTestFakeMotionEvent(x, -1, root->first, root->second, CurrentTime);
    std::optional<bool> press;
    switch (event.type) {
    case MouseEventType::leftMouseDown:
    case MouseEventType::rightMouseDown: press = true; break;
    case MouseEventType::leftMouseUp:
    case MouseEventType::rightMouseUp: press = false; break;
    case MouseEventType::mouseMoved:
    case MouseEventType::leftMouseDragged: break;
    }
    if (press) {
        unsigned button = event.button == MouseButton::right ? X11Buttons::kRight : X11Buttons::kLeft;
        auto pressed = pressMissingModifiers(x, event.flags);
        XTestFakeButtonEvent(x, button, *press, CurrentTime);
        releaseKeys(x, pressed);
    }
    return !errors.failed() && !connection_.broken();
}

void X11EventPoster::wheel(_XDisplay* x, double& remainder, std::int32_t pixels, unsigned positiveButton,
                           unsigned negativeButton)
{
    remainder += pixels;
    double steps = std::trunc(remainder / kPixelsPerWheelStep);
    if (std::abs(steps) > kMaxWheelStepsPerScroll) {
        steps = std::copysign(kMaxWheelStepsPerScroll, steps);
        remainder = 0;
    } else {
        remainder -= steps * kPixelsPerWheelStep;
    }
    unsigned button = steps > 0 ? positiveButton : negativeButton;
    for (int i = 0; i < static_cast<int>(std::abs(steps)); ++i) {
        XTestFakeButtonEvent(x, button, True, CurrentTime);
        XTestFakeButtonEvent(x, button, False, CurrentTime);
    }
}

bool X11EventPoster::postScroll(const ScrollEvent& event, EventTapLocation)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection();
    if (!x) return false;
    X11ErrorScope errors(x);
    auto pressed = pressMissingModifiers(x, event.flags);
    wheel(x, verticalRemainder_, event.vertical, X11Buttons::kWheelUp, X11Buttons::kWheelDown);
    wheel(x, horizontalRemainder_, event.horizontal, X11Buttons::kWheelLeft, X11Buttons::kWheelRight);
    releaseKeys(x, pressed);
    return !errors.failed() && !connection_.broken();
}

void X11EventPoster::restoreLocks()
{
    std::lock_guard lock(mutex_);
    if (!lockedBefore_) return;
    const unsigned locked = *lockedBefore_;
    lockedBefore_.reset();
    ::Display* x = connection();
    if (!x) return;
    X11ErrorScope errors(x);
    X11LockedModifiers::restore(x, locked);
}

void X11EventPoster::warpCursor(Point location)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection();
    if (!x) return;
    auto root = toRoot(location);
    if (!root) return;
    cursor_.reset();  // a warp raises no motion event
    X11ErrorScope errors(x);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, root->first, root->second);
}

std::optional<Point> X11EventPoster::cursorLocation()
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection();
    if (!x) return std::nullopt;
    if (!motion_) motion_ = std::make_unique<X11PointerMotion>(displayName_);
    if (!motion_->takeMoved() && motion_->watching() && cursor_) return cursor_;
    std::optional<Point> root = rootPointer(x);
    if (!root || connection_.broken()) return std::nullopt;
    Point origin = mainDisplay_.origin(connection_);
    cursor_ = Point{root->x - origin.x, root->y - origin.y};
    return cursor_;
}

double X11EventPoster::doubleClickInterval()
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection();
    if (!x) return kDefaultDoubleClickIntervalSeconds;
    X11ErrorScope errors(x);
    std::optional<std::int32_t> milliseconds = XSettings::read(x, kDoubleClickSetting);
    if (!milliseconds || *milliseconds <= 0 || *milliseconds > kLongestDoubleClickMs) {
        return kDefaultDoubleClickIntervalSeconds;
    }
    return *milliseconds / kMsPerSecond;
}

}  // namespace quarn::linux_desktop
