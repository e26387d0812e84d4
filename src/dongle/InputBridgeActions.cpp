// Input bridge: actions it performs on the phone of its own, as timed sequences of frames.

#include "dongle/InputBridge.hpp"

#include "dongle/Frame.hpp"
#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"

#include <array>
#include <chrono>

namespace quarn {

namespace {

constexpr double kKeyRelease = 0.08;
constexpr double kKeyboardRequestDelaySeconds = 0.15;
constexpr double kPointerSettleDelaySeconds = 1.0;
constexpr int kShowKeyboardFirmware = 4;
constexpr std::uint8_t kLeftShift = 0x02;
constexpr std::uint8_t kLeftCommand = 0x08;
constexpr std::uint8_t kSpace = 0x2C;
constexpr std::uint8_t kEisu = 0x91;
constexpr std::uint8_t kEnter = 0x28;
// "quarn" as key usages.
constexpr std::array<std::uint8_t, 5> kAppName = {0x14, 0x18, 0x04, 0x15, 0x11};
constexpr double kEisuAtSeconds = 0.5;
constexpr double kFirstLetterAtSeconds = 0.6;
constexpr double kLetterSpacingSeconds = 0.1;
// Enter follows the last letter after this, is pressed again 1.2 s later if the phone has not
// come, and the attempt is judged 10 s after the first Enter.
constexpr double kEnterAfterLettersSeconds = 0.8;
constexpr double kEnterAgainAfterSeconds = 1.2;
constexpr double kVerdictAfterSeconds = 10.0;
constexpr auto kFailureHoldOff = std::chrono::seconds(120);

}  // namespace

void InputBridge::press(std::uint8_t modifiers, std::uint8_t usage, double after)
{
    // These hold the serial link, which lives for the whole run, and check nothing.
    SerialLink& serial = serial_;
    main_.asyncAfter(after, [&serial, modifiers, usage] {
        std::uint8_t usages[1] = {usage};
        serial.send(Frame::keys(modifiers, usages));
    });
    main_.asyncAfter(after + kKeyRelease, [&serial] { serial.send(Frame::keys(0, {})); });
}

void InputBridge::pressHomeOnPhone()
{
    serial_.send(Frame::make(Msg::home));
}

void InputBridge::setPhoneKeyboard(bool shown)
{
    if (!linkUsable() || serial_.firmwareVersion() < kShowKeyboardFirmware) return;
    // A tap of the left shift key: keyboard input makes the phone put its on-screen keyboard away.
    serial_.send(Frame::keys(kLeftShift, {}));
    serial_.send(Frame::keys(0, {}));
    if (!shown) return;
    std::weak_ptr<InputBridge*> weak = self_;
    main_.asyncAfter(kKeyboardRequestDelaySeconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        InputBridge& bridge = **self;
        if (bridge.mode_ == Mode::local && bridge.linkUsable()) bridge.serial_.send(Frame::make(Msg::showKeyboard));
    });
}

void InputBridge::phoneDidConnect()
{
    if (mode_ == Mode::duo) {
        setPhoneKeyboard(false);
        return;
    }
    std::weak_ptr<InputBridge*> weak = self_;
    main_.asyncAfter(kPointerSettleDelaySeconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        InputBridge& bridge = **self;
        if (bridge.mode_ != Mode::local || !bridge.linkUsable()) return;
        bridge.homePhonePointer();
        bridge.setPhoneKeyboard(true);
    });
}

void InputBridge::openReceiverApp(std::function<bool()> stillWaiting)
{
    if (!linkUsable()) return;
    if (lastOpenFailed_ && clock_.wallTime() - *lastOpenFailed_ < kFailureHoldOff) {
        ConnectionLog::note(ConnectionLogLines::kHoldingOffOpening);
        return;
    }
    press(kLeftCommand, kSpace, 0.0);
    press(0, kEisu, kEisuAtSeconds);
    double at = kFirstLetterAtSeconds;
    for (std::size_t i = 0; i < kAppName.size(); ++i) {
        at = kFirstLetterAtSeconds + kLetterSpacingSeconds * static_cast<double>(i);
        press(0, kAppName[i], at);
    }
    double enterAt = at + kEnterAfterLettersSeconds;
    press(0, kEnter, enterAt);

    std::weak_ptr<InputBridge*> weak = self_;
    main_.asyncAfter(enterAt + kEnterAgainAfterSeconds, [weak, stillWaiting] {
        auto self = weak.lock();
        if (!self) return;
        InputBridge& bridge = **self;
        if (bridge.linkUsable() && bridge.mode_ == Mode::local && stillWaiting && stillWaiting())
            bridge.press(0, kEnter, 0);
    });
    main_.asyncAfter(enterAt + kVerdictAfterSeconds, [weak, stillWaiting] {
        if (auto self = weak.lock()) (*self)->judgeOpenAttempt(stillWaiting);
    });
}

void InputBridge::judgeOpenAttempt(const std::function<bool()>& stillWaiting)
{
    if (stillWaiting && stillWaiting()) {
        lastOpenFailed_ = clock_.wallTime();
        ConnectionLog::note(ConnectionLogLines::kOpeningFailed);
    } else {
        lastOpenFailed_.reset();
    }
}

}  // namespace quarn
