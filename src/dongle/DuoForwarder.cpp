/*
 * Keeps the state of buttons, keys and modifiers held on the phone and sends that whole state with
 * each change, not the change alone. forward() sorts events by type, and its answer tells the
 * caller whether the computer gets the event too; move() handles pointer motion apart from it.
 * begin() must run before each duo session, as it clears held state and scroll and move fractions
 * left from the last one.
 */
#include "dongle/DuoForwarder.hpp"

#include "dongle/Frame.hpp"
#include "dongle/WholeSteps.hpp"
#include "model/KeyMap.hpp"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Points of a continuous scroll per scroll unit sent.
constexpr double kContinuousScrollDivisor = 22;
// Each axis travels as one signed byte; 127 is the largest size that fits in both directions.
constexpr std::int64_t kScrollChunk = 127;
// One event's scroll is sent in at most this many frames; the rest of an absurd amount (only
// software posts such events) is dropped rather than flooding the serial line.
constexpr int kMaxScrollFramesPerEvent = 64;
constexpr std::uint16_t kCapsLockKeyCode = 57;
constexpr std::uint8_t kCapsLockUsage = 0x39;
constexpr std::size_t kReportKeys = 6;
constexpr int kButtonCount = 5;

// Writes `down` only when it answers true.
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

}  // namespace

DuoForwarder::DuoForwarder(MainQueue& main, SerialLink& serial, const Settings& settings)
    : serial_(serial), settings_(settings), dragScroll_(main, serial, settings)
{}

void DuoForwarder::begin(std::uint8_t heldModifiers)
{
    fracX_ = fracY_ = fracV_ = fracH_ = 0;
    dragScroll_.reset();
    buttons_ = 0;
    pressed_.clear();
    modifiers_ = 0;
    heldAtEntry_ = heldModifiers;
}

void DuoForwarder::end()
{
    dragScroll_.reset();
}

std::optional<DuoForwarder::Motion> DuoForwarder::move(const TapEvent& event)
{
    double s = settings_.mouseSpeed();
    double mx = event.deltaX * s;
    double my = event.deltaY * s;
    std::int64_t tx = WholeSteps::take(fracX_, mx);
    std::int64_t ty = WholeSteps::take(fracY_, my);
    // Sent only when a whole step is due, while the unrounded motion is answered either way, so
    // InputBridge::trackReturn() also counts slow movement.
    if (tx != 0 || ty != 0) serial_.send(Frame::mouseMove(WholeSteps::clamp16(tx), WholeSteps::clamp16(ty)));
    if (!std::isfinite(mx) || !std::isfinite(my)) return std::nullopt;
    return Motion{mx, my};
}

bool DuoForwarder::forward(const TapEvent& event)
{
    bool down = false;
    if (isButton(event.type, down)) {
        int n = event.buttonNumber;
        if (n >= 0 && n < kButtonCount) {
            std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
            // With button 0 held the mask is 1; pressing button 1 makes it 3, and releasing button
            // 0 then leaves 2.
            buttons_ = down ? (buttons_ | bit) : (buttons_ & ~bit);
            serial_.send(Frame::make(Msg::buttons, {&buttons_, 1}));
        }
        return false;
    }
    switch (event.type) {
    case TapEventType::keyDown:
    case TapEventType::keyUp: {
        // A repeat does not change which keys are held, so it needs no report.
        if (event.autorepeat) return false;
        const auto& usages = KeyMap::usage();
        auto found = usages.find(event.keyCode);
        if (found == usages.end()) return false;
        std::uint8_t u = found->second;
        if (event.type == TapEventType::keyUp) {
            std::erase(pressed_, u);
        } else if (std::find(pressed_.begin(), pressed_.end(), u) == pressed_.end() && pressed_.size() < kReportKeys) {
            // A seventh key is not recorded, so its later release finds nothing to erase and the
            // six held keys stay as they were.
            pressed_.push_back(u);
        }
        sendKeys();
        return false;
    }
    case TapEventType::flagsChanged: {
        if (event.keyCode == kCapsLockKeyCode) {
            // Caps Lock arrives here as a flag change, not as a key press and release, so both are
            // made up: one report with its usage, then one without.
            std::vector<std::uint8_t> withCapsLock = pressed_;
            withCapsLock.push_back(kCapsLockUsage);
            serial_.send(Frame::keys(modifiers_, withCapsLock));
            sendKeys();
            return false;
        }
        std::uint8_t m = KeyMap::modifiers(event.flags);
        // Example with h = 2: when m becomes 3, only the new bit 1 is sent. When m falls to 1, bit
        // 2 leaves heldAtEntry_ and the answer is true, so the computer sees that release. Pressed
        // again, bit 2 belongs to the phone.
        std::uint8_t h = heldAtEntry_;
        heldAtEntry_ = h & m;
        modifiers_ = m & static_cast<std::uint8_t>(~h);
        sendKeys();
        // A modifier held since before duo mode began passes its release to the computer.
        return (h & static_cast<std::uint8_t>(~m)) != 0;
    }
    case TapEventType::scrollWheel: scroll(event); return false;
    default: return true;
    }
}

void DuoForwarder::sendKeys()
{
    serial_.send(Frame::keys(modifiers_, pressed_));
}

void DuoForwarder::scroll(const TapEvent& event)
{
    double v = 0;
    double h = 0;
    if (event.scrollContinuous) {
        // When the drag declines the event, it falls through and is sent in scroll units.
        if (settings_.scrollByDrag() && dragScroll_.handle(event, buttons_)) return;
        v = event.scrollPointsVertical / kContinuousScrollDivisor;
        h = event.scrollPointsHorizontal / kContinuousScrollDivisor;
    } else {
        v = event.scrollLinesVertical;
        h = event.scrollLinesHorizontal;
    }
    double s = settings_.scrollSpeed();
    // The sign is the reverse of the one in DragScroll::move(), and the horizontal axis is negated
    // once more below. At speed 1 without inversion, 44 points down the vertical axis become 2
    // units and go out as -2.
    double sign = settings_.invertScroll() ? 1 : -1;
    std::int64_t tv = WholeSteps::take(fracV_, v * s * sign);
    std::int64_t th = WholeSteps::take(fracH_, -h * s * sign);
    // Both axes share the frames: tv = 300 with th = 5 gives (127, 5), (127, 0) and (46, 0).
    for (int frames = 0; (tv != 0 || th != 0) && frames < kMaxScrollFramesPerEvent; ++frames) {
        std::int64_t cv = std::clamp(tv, -kScrollChunk, kScrollChunk);
        std::int64_t ch = std::clamp(th, -kScrollChunk, kScrollChunk);
        // The cast through int8_t keeps the two's complement byte: -1 is sent as 0xFF.
        std::uint8_t payload[2] = {static_cast<std::uint8_t>(static_cast<std::int8_t>(cv)),
                                   static_cast<std::uint8_t>(static_cast<std::int8_t>(ch))};
        serial_.send(Frame::make(Msg::scroll, payload));
        tv -= cv;
        th -= ch;
    }
}

}  // namespace quarn
