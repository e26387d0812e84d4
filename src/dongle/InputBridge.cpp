// Input bridge: the event tap, the hotkey, the edge push, the switching between the computer and
// the phone, and the push back from the phone.

#include "dongle/InputBridge.hpp"

#include "dongle/Frame.hpp"
#include "model/KeyMap.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn {

namespace {

constexpr std::array kTappedTypes = {
    TapEventType::mouseMoved,
    TapEventType::leftMouseDown,
    TapEventType::leftMouseUp,
    TapEventType::rightMouseDown,
    TapEventType::rightMouseUp,
    TapEventType::otherMouseDown,
    TapEventType::otherMouseUp,
    TapEventType::leftMouseDragged,
    TapEventType::rightMouseDragged,
    TapEventType::otherMouseDragged,
    TapEventType::scrollWheel,
    TapEventType::keyDown,
    TapEventType::keyUp,
    TapEventType::flagsChanged,
};

// Pushes against the edge further apart than this start counting again.
constexpr double kPushRestart = 0.3;
// The hidden cursor is put back on its park point once it strays this far.
constexpr double kReparkDistance = 30;
// Movement toward the phone counts more the faster it is: 1 + |o| x 0.125, at most 4 times.
constexpr double kReturnGainFactor = 0.125;
constexpr double kReturnGainCap = 4;

}  // namespace

InputBridge::InputBridge(MainQueue& main, const Clock& clock, SerialLink& serial, Settings& settings,
                         ConnectionLog& log, Desktop desktop, CursorHooks cursor)
    : main_(main),
      clock_(clock),
      tap_(std::move(desktop.eventTap)),
      poster_(std::move(desktop.eventPoster)),
      sound_(std::move(desktop.systemSound)),
      cursor_(std::move(cursor)),
      serial_(serial),
      settings_(settings),
      edge_(settings, std::move(desktop.windowServer), std::move(desktop.powerSources)),
      forwarder_(main, serial, settings),
      actions_(main, clock, serial, settings, log, {.computerHasInput = [this] { return mode_ == Mode::local; }})
{
    // The reservation and the edge follow a change once it is made.
    settingsObserver_ = settings_.addDidChangeObserver([this](Settings::Property property) {
        using Property = Settings::Property;
        if (property == Property::hotkey) {
            reserveHotkey();
        } else if (property == Property::edgeSwitch || property == Property::edge ||
                   property == Property::edgeDisplay || property == Property::edgeAlong ||
                   property == Property::phoneModel) {
            watchEdge();
        }
    });
}

InputBridge::~InputBridge()
{
    settings_.removeObserver(settingsObserver_);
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
    tap_->watchEdge([this] { return edge_.line(); });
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
            (event.flags & Hotkey::kStoredModifiers) == hotkey.modifiers) {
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
    if (!settings_.edgeSwitch() || !serial_.reachesPhone() || (edgeBlocked && edgeBlocked())) return passes();

    std::optional<double> push = edge_.push(event);
    if (!push) {
        pushAmount_ = 0;
        return passes();
    }

    double now = clock_.uptime();
    pushAmount_ = (now - lastPushTime_ > kPushRestart ? 0 : pushAmount_) + *push;
    lastPushTime_ = now;
    if (pushAmount_ < settings_.edgePush()) return true;
    pushAmount_ = 0;
    enterDuo(event.location, event.flags);
    return false;
}

void InputBridge::enterDuo(std::optional<Point> fromEdgeAt, EventFlags flags)
{
    if (mode_ == Mode::duo) return;
    if (!serial_.reachesPhone()) {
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
        returnPoint_ = edge_.pointInside(*fromEdgeAt);
        virtualPos_ = 0;
    } else {
        parkPoint_ = c;
        returnPoint_.reset();
        virtualPos_ = settings_.duoSpan();
    }
    forwarder_.begin(KeyMap::modifiers(flags));
    returnPush_ = 0;

    if (willEnterPhone) willEnterPhone();
    if (cursor_.hide) cursor_.hide();
    serial_.send(Frame::make(Msg::modeChange));
    if (fromEdgeAt) actions_.homePointer();
    mode_ = Mode::duo;
    actions_.setKeyboard(false);
    if (onChange) onChange();
}

void InputBridge::exitDuo()
{
    if (mode_ == Mode::local) return;
    forwarder_.end();
    serial_.send(Frame::make(Msg::modeChange));
    actions_.homePointer();
    warp(returnPoint_.value_or(parkPoint_));
    tap_->associateMouse();
    if (cursor_.show) cursor_.show();
    mode_ = Mode::local;
    pushAmount_ = 0;
    actions_.setKeyboard(true);
    if (onChange) onChange();
}

void InputBridge::warp(Point to)
{
    if (poster_) poster_->warpCursor(to);
}

bool InputBridge::handleDuo(const TapEvent& event)
{
    if (!isMove(event.type)) return forwarder_.forward(event);
    if (std::optional<DuoForwarder::Motion> motion = forwarder_.move(event)) trackReturn(motion->dx, motion->dy);
    // The return push may have handed control back already: the cursor is then where it belongs
    // and the mouse is the computer's again.
    if (mode_ == Mode::duo && (std::abs(event.location.x - parkPoint_.x) > kReparkDistance ||
                               std::abs(event.location.y - parkPoint_.y) > kReparkDistance)) {
        warp(parkPoint_);
        tap_->dissociateMouse();
    }
    return false;
}

void InputBridge::trackReturn(double dx, double dy)
{
    if (!settings_.edgeSwitch()) return;
    double o = 0;
    switch (settings_.edge()) {
    case Edge::left: o = -dx; break;
    case Edge::right: o = dx; break;
    case Edge::top: o = -dy; break;
    case Edge::bottom: o = dy; break;
    }
    if (o < 0 && virtualPos_ <= 0) {
        returnPush_ -= o;
        if (returnPush_ >= settings_.edgePush()) {
            if (!returnPoint_) returnPoint_ = edge_.pointInside(parkPoint_);
            exitDuo();
        }
        return;
    }
    if (o > 0) returnPush_ = 0;
    double gain = std::min(std::abs(o) * kReturnGainFactor + 1, kReturnGainCap);
    virtualPos_ = std::min(settings_.duoSpan(), std::max(0.0, virtualPos_ + gain * o));
}

void InputBridge::pressHomeOnPhone()
{
    actions_.pressHome();
}

void InputBridge::phoneDidConnect()
{
    actions_.phoneDidConnect();
}

void InputBridge::openReceiverApp(std::function<bool()> stillWaiting)
{
    actions_.openReceiverApp(std::move(stillWaiting));
}

}  // namespace quarn
