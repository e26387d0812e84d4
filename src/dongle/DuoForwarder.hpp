#pragma once

#include "base/MainQueue.hpp"
#include "dongle/DragScroll.hpp"
#include "dongle/SerialLink.hpp"
#include "model/Settings.hpp"
#include "platform/TapEvent.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

// Turns the computer's mouse, scroll and key events into dongle frames during duo mode: the
// buttons and keys held (a report of at most six keys), moves scaled by the mouse speed and
// scrolls by the scroll speed with their fractions carried to the next event, trackpad scrolls
// as drags where the settings ask for them. Main queue only.
class DuoForwarder final {
public:
    // A move as sent, in the phone's points before rounding.
    struct Motion {
        double dx;
        double dy;
    };

    DuoForwarder(MainQueue& main, SerialLink& serial, const Settings& settings);

    DuoForwarder(const DuoForwarder&) = delete;
    DuoForwarder& operator=(const DuoForwarder&) = delete;

    // Starts afresh as duo mode begins. The modifiers in `heldModifiers` were down before: their
    // releases belong to the computer.
    void begin(std::uint8_t heldModifiers);
    // Lets go of a drag scroll in progress (duo mode ends).
    void end();

    // Sends a move; answers it unless it was not finite.
    std::optional<Motion> move(const TapEvent& event);
    // Sends a button, key, modifier or scroll event; true for an event that goes on to the
    // computer (the release of a modifier held since before duo mode, a type not forwarded).
    bool forward(const TapEvent& event);

private:
    void sendKeys();
    void scroll(const TapEvent& event);

    SerialLink& serial_;
    const Settings& settings_;
    DragScroll dragScroll_;
    double fracX_ = 0;
    double fracY_ = 0;
    double fracV_ = 0;
    double fracH_ = 0;
    std::uint8_t buttons_ = 0;
    std::vector<std::uint8_t> pressed_;
    std::uint8_t modifiers_ = 0;
    std::uint8_t heldAtEntry_ = 0;
};

}  // namespace quarn
