/*
 * Sends the dongle short scripts of key, pointer and keyboard-request frames, spaced out by
 * delayed jobs on the main queue. A new phone connection leads to pinning the pointer and then
 * asking for the on-screen keyboard, or only to putting the keyboard away while the computer's
 * input is not its own. Opening the app queues its whole typing sequence up front, then checks
 * back twice: once to repeat Enter and once to judge the attempt. That verdict is kept in
 * lastOpenFailed_ and decides whether the next attempt may start.
 */
#include "dongle/PhoneActions.hpp"

#include "dongle/Frame.hpp"
#include "model/ConnectionLogLines.hpp"

#include <array>
#include <chrono>

namespace quarn {

namespace {

// Shorter than the 0.1 s between letters, so each letter is released before the next one is
// pressed.
constexpr double kKeyReleaseAfterSeconds = 0.08;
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
// One move this large pins the phone's pointer against the side that faces the computer.
constexpr std::int16_t kHomeDistance = 3000;

}  // namespace

PhoneActions::PhoneActions(MainQueue& main, const Clock& clock, SerialLink& serial, const Settings& settings,
                           ConnectionLog& log, Handlers handlers)
    : main_(main), clock_(clock), serial_(serial), settings_(settings), log_(log), handlers_(std::move(handlers))
{}

void PhoneActions::press(std::uint8_t modifiers, std::uint8_t usage, double after)
{
    // These hold the serial link, which lives for the whole run, and check nothing.
    SerialLink& serial = serial_;
    main_.asyncAfter(after, [&serial, modifiers, usage] {
        std::uint8_t usages[1] = {usage};
        serial.send(Frame::keys(modifiers, usages));
    });
    // The empty report releases the modifier together with the key.
    main_.asyncAfter(after + kKeyReleaseAfterSeconds, [&serial] { serial.send(Frame::keys(0, {})); });
}

void PhoneActions::pressHome()
{
    serial_.send(Frame::make(Msg::home));
}

void PhoneActions::homePointer()
{
    // The pointer goes away from the configured edge: with the phone at the computer's left, it
    // moves right, to the side next to the computer.
    switch (settings_.edge()) {
    case Edge::left: serial_.send(Frame::mouseMove(kHomeDistance, 0)); break;
    case Edge::right: serial_.send(Frame::mouseMove(-kHomeDistance, 0)); break;
    case Edge::top: serial_.send(Frame::mouseMove(0, kHomeDistance)); break;
    case Edge::bottom: serial_.send(Frame::mouseMove(0, -kHomeDistance)); break;
    }
}

void PhoneActions::setKeyboard(bool shown)
{
    if (!serial_.reachesPhone() || serial_.firmwareVersion() < kShowKeyboardFirmware) return;
    // A tap of the left shift key: keyboard input makes the phone put its on-screen keyboard away.
    serial_.send(Frame::keys(kLeftShift, {}));
    serial_.send(Frame::keys(0, {}));
    if (!shown) return;
    // Both conditions are asked again because the input or the link may have changed during the
    // delay.
    main_.asyncAfter(kKeyboardRequestDelaySeconds, alive_.guard([this] {
        if (handlers_.computerHasInput() && serial_.reachesPhone()) serial_.send(Frame::make(Msg::showKeyboard));
    }));
}

void PhoneActions::phoneDidConnect()
{
    if (!handlers_.computerHasInput()) {
        setKeyboard(false);
        return;
    }
    main_.asyncAfter(kPointerSettleDelaySeconds, alive_.guard([this] {
        if (!handlers_.computerHasInput() || !serial_.reachesPhone()) return;
        homePointer();
        setKeyboard(true);
    }));
}

void PhoneActions::openReceiverApp(std::function<bool()> stillWaiting)
{
    if (!serial_.reachesPhone()) return;
    // Only a failed attempt sets this time, so after a success or before any verdict there is no
    // wait.
    if (lastOpenFailed_ && clock_.wallTime() - *lastOpenFailed_ < kFailureHoldOff) {
        log_.note(ConnectionLogLines::kHoldingOffOpening);
        return;
    }
    press(kLeftCommand, kSpace, 0.0);
    press(0, kEisu, kEisuAtSeconds);
    double at = kFirstLetterAtSeconds;
    for (std::size_t i = 0; i < kAppName.size(); ++i) {
        at = kFirstLetterAtSeconds + kLetterSpacingSeconds * static_cast<double>(i);
        press(0, kAppName[i], at);
    }
    // The five letters go down at 0.6, 0.7, 0.8, 0.9 and 1.0 s, so Enter falls at 1.8 s, its
    // repeat at 3.0 s and the verdict at 11.8 s.
    double enterAt = at + kEnterAfterLettersSeconds;
    press(0, kEnter, enterAt);

    main_.asyncAfter(enterAt + kEnterAgainAfterSeconds, alive_.guard([this, stillWaiting] {
        if (serial_.reachesPhone() && handlers_.computerHasInput() && stillWaiting && stillWaiting())
            press(0, kEnter, 0);
    }));
    main_.asyncAfter(enterAt + kVerdictAfterSeconds,
                     alive_.guard([this, stillWaiting] { judgeOpenAttempt(stillWaiting); }));
}

void PhoneActions::judgeOpenAttempt(const std::function<bool()>& stillWaiting)
{
    // An empty callback counts as no longer waiting, so it clears an earlier failure.
    if (stillWaiting && stillWaiting()) {
        lastOpenFailed_ = clock_.wallTime();
        log_.note(ConnectionLogLines::kOpeningFailed);
    } else {
        lastOpenFailed_.reset();
    }
}

}  // namespace quarn
