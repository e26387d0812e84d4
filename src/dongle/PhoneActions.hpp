#pragma once

#include "base/Clock.hpp"
#include "base/Liveness.hpp"
#include "base/MainQueue.hpp"
#include "dongle/SerialLink.hpp"
#include "model/ConnectionLog.hpp"
#include "model/Settings.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quarn {

// What the computer does on the phone by itself, as timed sequences of dongle frames: Home,
// pinning the phone's pointer against the side that faces the computer, putting the on-screen
// keyboard away or asking for it, and typing the receiver app's name into the phone's search,
// held off for 120 s after an attempt that did not bring the phone. Main queue only.
class PhoneActions final {
public:
    // What the actions ask their owner, on the main queue.
    struct Handlers {
        // Whether the computer keeps its mouse and keyboard now: the keyboard is asked for, and
        // delayed steps go on, only while it does. Must be set.
        std::function<bool()> computerHasInput;
    };

    // Failed attempts are written to `log`.
    PhoneActions(MainQueue& main, const Clock& clock, SerialLink& serial, const Settings& settings, ConnectionLog& log,
                 Handlers handlers);

    PhoneActions(const PhoneActions&) = delete;
    PhoneActions& operator=(const PhoneActions&) = delete;

    void pressHome();
    // One move far enough to pin the phone's pointer against the side that faces the computer.
    void homePointer();
    // Puts the on-screen keyboard away, and with `shown` asks for it 0.15 s later (firmware 4
    // and later; nothing without a usable link).
    void setKeyboard(bool shown);
    // The dongle's Bluetooth link to the phone became secured.
    void phoneDidConnect();
    // `stillWaiting` answers, when asked later, whether the phone is still awaited.
    void openReceiverApp(std::function<bool()> stillWaiting);

private:
    void press(std::uint8_t modifiers, std::uint8_t usage, double after);
    void judgeOpenAttempt(const std::function<bool()>& stillWaiting);

    MainQueue& main_;
    const Clock& clock_;
    SerialLink& serial_;
    const Settings& settings_;
    ConnectionLog& log_;
    const Handlers handlers_;
    // Lets the delayed jobs see that the actions are gone.
    Liveness alive_;
    std::optional<Clock::WallTime> lastOpenFailed_;
};

}  // namespace quarn
