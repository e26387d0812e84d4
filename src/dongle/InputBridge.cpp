// Input bridge: the event tap, the hotkey, the edge push and the switching between the
// computer and the phone.

#include "dongle/InputBridge.hpp"

#include "dongle/Frame.hpp"
#include "model/DisplayLayout.hpp"
#include "model/KeyMap.hpp"

#include <algorithm>
#include <array>

namespace quarn {

namespace {

constexpr std::array kTappedTypes = {
    TapEventType::mouseMoved,        TapEventType::leftMouseDown,     TapEventType::leftMouseUp,
    TapEventType::rightMouseDown,    TapEventType::rightMouseUp,      TapEventType::otherMouseDown,
    TapEventType::otherMouseUp,      TapEventType::leftMouseDragged,  TapEventType::rightMouseDragged,
    TapEventType::otherMouseDragged, TapEventType::scrollWheel,       TapEventType::keyDown,
    TapEventType::keyUp,             TapEventType::flagsChanged,
};

// Shift, control, option and command: the modifiers a hotkey is compared on.
constexpr EventFlags kHotkeyModifierMask = 0x1E0000;
// Pushes against the edge further apart than this start counting again.
constexpr double kPushRestart = 0.3;
// The cursor comes back this far inside the phone-side edge.
constexpr double kReturnInset = 40;
// One move this large pins the phone's pointer against the side that faces the computer.
constexpr std::int16_t kHomeDistance = 3000;

}  // namespace

InputBridge::InputBridge(MainQueue& main, const Clock& clock, SerialLink& serial, Settings& settings, Desktop desktop,
                         CursorHooks cursor)
    : main_(main),
      clock_(clock),
      self_(std::make_shared<InputBridge*>(this)),
      tap_(std::move(desktop.eventTap)),
      poster_(std::move(desktop.eventPoster)),
      sound_(std::move(desktop.systemSound)),
      cursor_(std::move(cursor)),
      serial_(serial),
      settings_(settings),
      displays_(std::move(desktop.windowServer), std::move(desktop.powerSources))
{
    // Observers hear of a change before it is made: the reservation follows once it is made.
    std::weak_ptr<InputBridge*> weak = self_;
    settingsObserver_ = settings_.addObserver([this, weak](Settings::Property property) {
        using Property = Settings::Property;
        if (property == Property::hotkey) {
            main_.async([weak] {
                if (auto self = weak.lock()) (*self)->reserveHotkey();
            });
        } else if (property == Property::edgeSwitch || property == Property::edge ||
                   property == Property::edgeDisplay || property == Property::edgeAlong ||
                   property == Property::phoneModel) {
            main_.async([weak] {
                if (auto self = weak.lock()) (*self)->watchEdge();
            });
        }
    });
}

InputBridge::~InputBridge()
{
    settings_.removeObserver(settingsObserver_);
    restoreTimer_.cancel();
}

bool InputBridge::startTap()
{
    if (hasTap_) return true;
    std::uint64_t mask = 0;
    for (TapEventType type : kTappedTypes) mask |= tapEventBit(type);
    if (!tap_->create(main_, mask, [this](const TapEvent& event) { return handle(event); })) return false;
    hasTap_ = true;
    tap_->enable();
    reserveHotkey();
    watchEdge();
    return true;
}

void InputBridge::watchEdge()
{
    if (!hasTap_) return;
    tap_->watchEdge([this] { return switchingEdge(); });
}

std::optional<EventTap::EdgeLine> InputBridge::switchingEdge() const
{
    if (!settings_.edgeSwitch()) return std::nullopt;
    PhonePlacement placement = settings_.placement();
    std::optional<DisplayInfo> display = DisplayLayout::display(placement, displays_.list());
    if (!display) return std::nullopt;
    std::optional<ClosedRange> segment = DisplayLayout::switchSegment(placement, *display, settings_.phoneKind());
    if (!segment) return std::nullopt;
    const Rect& d = display->bounds;
    const double lo = segment->lower;
    const double hi = segment->upper;
    switch (settings_.edge()) {
    case Edge::left: return EventTap::EdgeLine{{d.minX(), lo}, {d.minX(), hi}, {1, 0}};
    case Edge::right: return EventTap::EdgeLine{{d.maxX(), lo}, {d.maxX(), hi}, {-1, 0}};
    case Edge::top: return EventTap::EdgeLine{{lo, d.minY()}, {hi, d.minY()}, {0, 1}};
    case Edge::bottom: return EventTap::EdgeLine{{lo, d.maxY()}, {hi, d.maxY()}, {0, -1}};
    }
    return std::nullopt;
}

void InputBridge::setHotkeySuspended(bool suspended)
{
    hotkeySuspended_ = suspended;
    reserveHotkey();
}

void InputBridge::reserveHotkey()
{
    if (!hasTap_) return;
    std::optional<Hotkey> key;
    if (!hotkeySuspended_) key = settings_.hotkey();
    tap_->reserveKey(key);
}

void InputBridge::toggle()
{
    if (mode_ == Mode::duo) {
        exitDuo();
    } else {
        enterDuo(std::nullopt, tap_->flagsState());
    }
}

bool InputBridge::handle(const TapEvent& event)
{
    if (event.type == TapEventType::tapDisabledByTimeout || event.type == TapEventType::tapDisabledByUserInput) {
        if (hasTap_) tap_->enable();
        return true;
    }
    if (event.type == TapEventType::keyDown || event.type == TapEventType::keyUp) {
        std::uint16_t k = event.keyCode;
        if (event.type == TapEventType::keyUp && swallowKeyUp_ == k) {
            swallowKeyUp_.reset();
            return false;
        }
        Hotkey hotkey = settings_.hotkey();
        if (event.type == TapEventType::keyDown && !hotkeySuspended_ && k == hotkey.keyCode &&
            (event.flags & kHotkeyModifierMask) == hotkey.modifiers) {
            if (event.autorepeat) return false;
            swallowKeyUp_ = k;
            if (mode_ == Mode::duo) exitDuo();
            else enterDuo(std::nullopt, event.flags);
            return false;
        }
    }
    return mode_ == Mode::duo ? handleDuo(event) : handleLocal(event);
}

bool InputBridge::handleLocal(const TapEvent& event)
{
    // A move that does not count as a push is let through the watched edge, which must then
    // not hold the pointer (another display may continue beyond it).
    auto passes = [this] {
        tap_->releaseEdge();
        return true;
    };
    if (!isMove(event.type)) return true;
    if (event.type != TapEventType::mouseMoved) return passes();
    if (!settings_.edgeSwitch() || !linkUsable() || (edgeBlocked && edgeBlocked())) return passes();

    Point l = event.location;
    double dx = event.deltaX;
    double dy = event.deltaY;
    PhonePlacement placement = settings_.placement();
    std::vector<DisplayInfo> displays = displays_.list();
    std::optional<DisplayInfo> display = DisplayLayout::display(placement, displays);
    if (!display) return passes();
    std::optional<ClosedRange> segment = DisplayLayout::switchSegment(placement, *display, settings_.phoneKind());
    const Rect& d = display->bounds;

    bool pushing = false;
    double p = 0;
    Point probe;
    if (segment) {
        auto along = [&](double v) { return segment->lower <= v && v <= segment->upper; };
        switch (settings_.edge()) {
        case Edge::left:
            pushing = l.x <= d.minX() && along(l.y) && dx < 0;
            p = -dx;
            probe = {d.minX() - 3, l.y};
            break;
        case Edge::right:
            pushing = l.x >= d.maxX() - 1 && along(l.y) && dx > 0;
            p = dx;
            probe = {d.maxX() + 2, l.y};
            break;
        case Edge::top:
            pushing = l.y <= d.minY() && along(l.x) && dy < 0;
            p = -dy;
            probe = {l.x, d.minY() - 3};
            break;
        case Edge::bottom:
            pushing = l.y >= d.maxY() - 1 && along(l.x) && dy > 0;
            p = dy;
            probe = {l.x, d.maxY() + 2};
            break;
        }
    }
    // An outer edge: no display continues beyond it.
    auto outerEdge = [&] {
        return std::none_of(displays.begin(), displays.end(),
                            [&](const DisplayInfo& other) { return other.bounds.contains(probe); });
    };
    if (!pushing || !d.contains(l) || !outerEdge()) {
        pushAmount_ = 0;
        return passes();
    }

    double now = clock_.uptime();
    pushAmount_ = (now - lastPushTime_ > kPushRestart ? 0 : pushAmount_) + p;
    lastPushTime_ = now;
    if (pushAmount_ < settings_.edgePush()) return true;
    pushAmount_ = 0;
    enterDuo(l, event.flags);
    return false;
}

void InputBridge::enterDuo(std::optional<Point> fromEdgeAt, EventFlags flags)
{
    if (mode_ == Mode::duo) return;
    if (!linkUsable()) {
        sound_->beep();
        return;
    }
    // Take the input before anything else changes, so that a desktop which refuses it (another
    // application holds the mouse or keyboard) leaves everything as it was.
    if (!tap_->dissociateMouse()) {
        sound_->beep();
        return;
    }

    std::optional<Point> cursorAt;
    if (poster_) cursorAt = poster_->cursorLocation();
    Point c = cursorAt.value_or(Point{});
    if (fromEdgeAt) {
        parkPoint_ = *fromEdgeAt;
        returnPoint_ = pointInsideEdge(*fromEdgeAt);
        virtualPos_ = 0;
    } else {
        parkPoint_ = c;
        returnPoint_.reset();
        virtualPos_ = settings_.duoSpan();
    }
    fracX_ = fracY_ = fracV_ = fracH_ = 0;
    resetDragScroll();
    buttons_ = 0;
    pressed_.clear();
    modifiers_ = 0;
    heldAtEntry_ = KeyMap::modifiers(flags);
    returnPush_ = 0;

    if (willEnterPhone) willEnterPhone();
    if (cursor_.hide) cursor_.hide();
    serial_.send(Frame::make(Msg::modeChange));
    if (fromEdgeAt) homePhonePointer();
    mode_ = Mode::duo;
    setPhoneKeyboard(false);
    if (onChange) onChange();
}

void InputBridge::exitDuo()
{
    if (mode_ == Mode::local) return;
    resetDragScroll();
    serial_.send(Frame::make(Msg::modeChange));
    homePhonePointer();
    warp(returnPoint_.value_or(parkPoint_));
    tap_->associateMouse();
    if (cursor_.show) cursor_.show();
    mode_ = Mode::local;
    pushAmount_ = 0;
    setPhoneKeyboard(true);
    if (onChange) onChange();
}

Point InputBridge::pointInsideEdge(Point near) const
{
    PhonePlacement placement = settings_.placement();
    std::optional<DisplayInfo> display = DisplayLayout::display(placement, displays_.list());
    if (!display) return near;
    const Rect& d = display->bounds;
    // Without a segment facing the phone the whole edge serves, so the point stays on the display.
    ClosedRange segment = DisplayLayout::switchSegment(placement, *display, settings_.phoneKind())
                              .value_or(DisplayLayout::edgeSpan(d, placement.edge));
    auto clamp = [&](double v) { return std::min(std::max(v, segment.lower + 1), segment.upper - 1); };
    switch (settings_.edge()) {
    case Edge::left: return {d.minX() + kReturnInset, clamp(near.y)};
    case Edge::right: return {d.maxX() - kReturnInset, clamp(near.y)};
    case Edge::top: return {clamp(near.x), d.minY() + kReturnInset};
    case Edge::bottom: return {clamp(near.x), d.maxY() - kReturnInset};
    }
    return near;
}

void InputBridge::homePhonePointer()
{
    switch (settings_.edge()) {
    case Edge::left: serial_.send(Frame::mouseMove(kHomeDistance, 0)); break;
    case Edge::right: serial_.send(Frame::mouseMove(-kHomeDistance, 0)); break;
    case Edge::top: serial_.send(Frame::mouseMove(0, kHomeDistance)); break;
    case Edge::bottom: serial_.send(Frame::mouseMove(0, -kHomeDistance)); break;
    }
}

void InputBridge::warp(Point to)
{
    if (poster_) poster_->warpCursor(to);
}

bool InputBridge::linkUsable() const
{
    return serial_.state() == SerialLink::State::ready && serial_.ble() != SerialLink::BleState::none;
}

}  // namespace quarn
