// Input bridge in duo mode: every mouse, scroll and key event becomes dongle frames.

#include "dongle/InputBridge.hpp"

#include "dongle/Frame.hpp"
#include "model/KeyMap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quarn {

namespace {

// The hidden cursor is put back on its park point once it strays this far.
constexpr double kReparkDistance = 30;
// Movement toward the phone counts more the faster it is: 1 + |o| x 0.125, at most 4 times.
constexpr double kReturnGainFactor = 0.125;
constexpr double kReturnGainCap = 4;
// Points of a continuous scroll per scroll unit sent.
constexpr double kContinuousScrollDivisor = 22;
// A signed byte runs from -128 to 127, so 127 is the largest step that fits in both directions.
constexpr std::int64_t kScrollChunk = 127;
// One event's scroll is sent in at most this many frames; the rest of an absurd amount (only
// software posts such events) is dropped rather than flooding the serial line.
constexpr int kMaxScrollFramesPerEvent = 64;
// 125 restoring moves a second: a trail of 50 moves takes 0.4 s to undo.
constexpr double kReplayPeriodSeconds = 0.008;
constexpr std::uint8_t kCapsLockUsage = 0x39;
constexpr std::size_t kReportKeys = 6;
constexpr int kButtonCount = 5;

// `down` is written only when the result is true.
bool isButton(TapEventType type, bool& down)
{
    switch (type) {
    case TapEventType::leftMouseDown:
    case TapEventType::rightMouseDown:
    case TapEventType::otherMouseDown: down = true; return true;
    case TapEventType::leftMouseUp:
    case TapEventType::rightMouseUp:
    case TapEventType::otherMouseUp: down = false; return true;
    default: return false;
    }
}

// The whole part of `carry` + `amount` (toward zero), leaving the fraction in `carry`. A value
// that is not finite counts as nothing; the whole part is kept within +-2^53.
std::int64_t takeWhole(double& carry, double amount)
{
    // Carry 0.6 plus 1.7 makes 2.3: 2 is returned and 0.3 waits for the next event. Likewise -0.6
    // plus -1.7 returns -2 and leaves -0.3.
    double total = carry + amount;
    if (!std::isfinite(total)) total = carry;
    // Converting a double outside the 64-bit range is undefined, so the total is bounded before
    // the cast.
    constexpr double kLimit = 9007199254740992.0;
    total = std::clamp(total, -kLimit, kLimit);
    double whole = std::trunc(total);
    carry = total - whole;
    return static_cast<std::int64_t>(whole);
}

std::int16_t clamp16(std::int64_t v)
{
    return static_cast<std::int16_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

// The result says whether the computer gets the event too. False keeps it from the computer; true
// is returned only for the release of a modifier held since before duo mode and for event types
// not handled here.
bool InputBridge::handleDuo(const TapEvent& event)
{
    bool down = false;
    if (isButton(event.type, down)) {
        int n = event.buttonNumber;
        if (n >= 0 && n < kButtonCount) {
            // Button 2 has the mask bit 4. The frame carries the whole mask, not the change, so
            // other held buttons stay pressed. A button number outside 0 to 4 is swallowed without
            // a frame.
            std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
            buttons_ = down ? (buttons_ | bit) : (buttons_ & ~bit);
            serial_.send(Frame::make(Msg::buttons, {&buttons_, 1}));
        }
        return false;
    }
    if (isMove(event.type)) {
        handleMove(event);
        // The return push may have handed control back already: the cursor is then where it
        // belongs and the mouse is the computer's again.
        if (mode_ == Mode::duo && (std::abs(event.location.x - parkPoint_.x) > kReparkDistance ||
                                   std::abs(event.location.y - parkPoint_.y) > kReparkDistance)) {
            warp(parkPoint_);
            tap_->dissociateMouse();
        }
        return false;
    }
    switch (event.type) {
    case TapEventType::keyDown:
    case TapEventType::keyUp: {
        if (event.autorepeat) return false;
        const auto& usages = KeyMap::usage();
        auto found = usages.find(event.keyCode);
        if (found == usages.end()) return false;
        std::uint8_t u = found->second;
        // A repeated press keeps a single entry, so one release clears it. A seventh key held at
        // once is not added, and its later release finds nothing to erase.
        if (event.type == TapEventType::keyUp) {
            std::erase(pressed_, u);
        } else if (std::find(pressed_.begin(), pressed_.end(), u) == pressed_.end() && pressed_.size() < kReportKeys) {
            pressed_.push_back(u);
        }
        sendKeys();
        return false;
    }
    case TapEventType::flagsChanged: {
        if (event.keyCode == 57) {
            // Caps Lock goes out as a tap: a report with its usage added, then the normal report
            // without it. Working on a copy keeps it out of pressed_, where it would stay held.
            std::vector<std::uint8_t> withCapsLock = pressed_;
            withCapsLock.push_back(kCapsLockUsage);
            serial_.send(Frame::keys(modifiers_, withCapsLock));
            sendKeys();
            return false;
        }
        std::uint8_t m = KeyMap::modifiers(event.flags);
        // Example: 0x08 was held at entry and 0x02 is pressed, so m is 0x0A and only 0x02 is sent.
        // When 0x08 is let go, heldAtEntry_ becomes 0 and the result is true; pressing it again
        // then counts for the phone.
        std::uint8_t h = heldAtEntry_;
        heldAtEntry_ = h & m;
        modifiers_ = m & static_cast<std::uint8_t>(~h);
        sendKeys();
        // A modifier held since before duo mode began passes its release to the computer.
        return (h & static_cast<std::uint8_t>(~m)) != 0;
    }
    case TapEventType::scrollWheel: handleScroll(event); return false;
    default: return true;
    }
}

void InputBridge::sendKeys()
{
    serial_.send(Frame::keys(modifiers_, pressed_));
}

// Works from the event's deltas, not its location, which stays near the park point. At speed 0.5,
// a first delta of 1 sends nothing and a second sends a move of 1.
void InputBridge::handleMove(const TapEvent& event)
{
    double s = settings_.mouseSpeed();
    double mx = event.deltaX * s;
    double my = event.deltaY * s;
    std::int64_t tx = takeWhole(fracX_, mx);
    std::int64_t ty = takeWhole(fracY_, my);
    if (tx != 0 || ty != 0) serial_.send(Frame::mouseMove(clamp16(tx), clamp16(ty)));
    // An infinite delta would throw the tracked position to one end of its span or count as a
    // complete push.
    if (std::isfinite(mx) && std::isfinite(my)) trackReturn(mx, my);
}

// virtualPos_ is a distance from the computer's side, reckoned only from the moves made and kept
// between 0 and duoSpan(). Movement back lowers it; once it is 0, further movement back adds up in
// returnPush_ until edgePush() is reached and duo mode ends.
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
    // From position 10, o = -8 has gain 2 and lands on 0; the 6 left over is not push. The next -8
    // adds 8 to returnPush_, without gain.
    if (o < 0 && virtualPos_ <= 0) {
        returnPush_ -= o;
        if (returnPush_ >= settings_.edgePush()) {
            if (!returnPoint_) returnPoint_ = pointInsideEdge(parkPoint_);
            exitDuo();
        }
        return;
    }
    // Movement away from the computer's side starts the push over; movement purely along the edge
    // (o = 0) keeps it.
    if (o > 0) returnPush_ = 0;
    // |o| = 8 gives a gain of 2, so 16 is added or taken off. From |o| = 24 the gain stays at 4.
    double gain = std::min(std::abs(o) * kReturnGainFactor + 1, kReturnGainCap);
    virtualPos_ = std::min(settings_.duoSpan(), std::max(0.0, virtualPos_ + gain * o));
}

void InputBridge::handleScroll(const TapEvent& event)
{
    double v = 0;
    double h = 0;
    if (event.scrollContinuous) {
        // When the drag cannot start, or the event has no phase, the scroll goes on below as
        // ordinary scroll frames.
        if (settings_.scrollByDrag() && handleDragScroll(event)) return;
        v = event.scrollPointsVertical / kContinuousScrollDivisor;
        h = event.scrollPointsHorizontal / kContinuousScrollDivisor;
    } else {
        v = event.scrollLinesVertical;
        h = event.scrollLinesHorizontal;
    }
    double s = settings_.scrollSpeed();
    double sign = settings_.invertScroll() ? 1 : -1;
    std::int64_t tv = takeWhole(fracV_, v * s * sign);
    std::int64_t th = takeWhole(fracH_, -h * s * sign);
    // A total of 300 goes out as 127, 127 and 46. Both axes share the frames, so one event carries
    // at most 64 x 127 = 8128 units on each.
    for (int frames = 0; (tv != 0 || th != 0) && frames < kMaxScrollFramesPerEvent; ++frames) {
        std::int64_t cv = std::clamp(tv, -kScrollChunk, kScrollChunk);
        std::int64_t ch = std::clamp(th, -kScrollChunk, kScrollChunk);
        std::uint8_t payload[2] = {static_cast<std::uint8_t>(static_cast<std::int8_t>(cv)),
                                   static_cast<std::uint8_t>(static_cast<std::int8_t>(ch))};
        serial_.send(Frame::make(Msg::scroll, payload));
        tv -= cv;
        th -= ch;
    }
}

// Plays a continuous scroll as a drag with the left button held. True means the event is used up,
// even if it sent nothing; false leaves it to handleScroll().
bool InputBridge::handleDragScroll(const TapEvent& event)
{
    // Momentum events come after the fingers have lifted, so they are dropped rather than turned
    // into scroll frames.
    if (event.momentumPhase != 0) return true;
    switch (event.scrollPhase) {
    case ScrollPhase::began:
    case ScrollPhase::changed:
        if (dragScrolling_ || beginDragScroll()) {
            moveDragScroll(event);
            return true;
        }
        return false;
    case ScrollPhase::ended:
    case ScrollPhase::cancelled: endDragScroll(); return true;
    case ScrollPhase::mayBegin: return true;
    case ScrollPhase::none: return false;
    }
    return false;
}

bool InputBridge::beginDragScroll()
{
    if (buttons_ != 0) return false;
    // The last drag's restoring moves must all be out before the button goes down, or they would
    // drag the content back.
    finishRestoreNow();
    dragScrolling_ = true;
    dragFracX_ = dragFracY_ = 0;
    dragTrail_.clear();
    // buttons_ itself stays unchanged, so endDragScroll() lets go of the drag's press just by
    // sending it.
    std::uint8_t leftDown = buttons_ | 1;
    serial_.send(Frame::make(Msg::buttons, {&leftDown, 1}));
    return true;
}

void InputBridge::moveDragScroll(const TapEvent& event)
{
    double k = settings_.scrollSpeed() * (settings_.invertScroll() ? -1 : 1);
    std::int64_t ty = takeWhole(dragFracY_, event.scrollPointsVertical * k);
    std::int64_t tx = takeWhole(dragFracX_, event.scrollPointsHorizontal * k);
    if (tx == 0 && ty == 0) return;
    Move move{clamp16(tx), clamp16(ty)};
    serial_.send(Frame::mouseMove(move.first, move.second));
    // The trail holds the clamped values that were sent, so negating them takes back what the
    // phone was told to move.
    dragTrail_.push_back(move);
}

void InputBridge::endDragScroll()
{
    if (!dragScrolling_) return;
    dragScrolling_ = false;
    // The button is released before the replay starts, so the moves back shift only the pointer,
    // not the content.
    serial_.send(Frame::make(Msg::buttons, {&buttons_, 1}));
    if (dragTrail_.empty()) return;
    pendingRestore_.assign(dragTrail_.begin(), dragTrail_.end());
    dragTrail_.clear();
    std::weak_ptr<InputBridge*> weak = self_;
    restoreTimer_ = main_.every(kReplayPeriodSeconds, [weak] {
        if (auto self = weak.lock()) (*self)->restoreTick();
    });
}

void InputBridge::restoreTick()
{
    if (pendingRestore_.empty()) {
        restoreTimer_.cancel();
        return;
    }
    auto [dx, dy] = pendingRestore_.front();
    pendingRestore_.pop_front();
    // -(-32768) does not fit in 16 bits: that extreme comes back as 32767.
    serial_.send(Frame::mouseMove(clamp16(-std::int64_t{dx}), clamp16(-std::int64_t{dy})));
    if (pendingRestore_.empty()) restoreTimer_.cancel();
}

void InputBridge::finishRestoreNow()
{
    restoreTimer_.cancel();
    restoreTimer_ = {};
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    // Pending moves (3, 0) and (4, -1) become a single move of (-7, 1).
    for (const auto& [dx, dy] : pendingRestore_) {
        sx -= dx;
        sy -= dy;
    }
    pendingRestore_.clear();
    if (sx != 0 || sy != 0) serial_.send(Frame::mouseMove(clamp16(sx), clamp16(sy)));
}

// Drops a drag and its restore at once, without moving the pointer back. A running drag is ended
// with an empty mask, which releases all buttons, not just the left one.
void InputBridge::resetDragScroll()
{
    if (dragScrolling_) {
        std::uint8_t none = 0;
        serial_.send(Frame::make(Msg::buttons, {&none, 1}));
    }
    dragScrolling_ = false;
    restoreTimer_.cancel();
    restoreTimer_ = {};
    pendingRestore_.clear();
    dragTrail_.clear();
}

}  // namespace quarn
