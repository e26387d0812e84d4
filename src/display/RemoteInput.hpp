#pragma once

#include "base/Clock.hpp"
#include "base/Point.hpp"
#include "platform/EventFlags.hpp"
#include "platform/EventPoster.hpp"
#include "platform/Platform.hpp"
#include "transport/wire/KeyEvent.hpp"
#include "transport/wire/PointerEvent.hpp"
#include "transport/wire/SwipeGesture.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <set>

namespace quarn {

// Turns the phone's keyboard, trackpad and swipe messages into desktop input posted at the HID
// level, and remembers what the phone holds down so that `releaseAll` can let go of it when a
// session ends. Main thread only.
class RemoteInput {
public:
    struct ModifierKey {
        std::uint16_t keyCode;
        EventFlags flag;
    };
    // Left and right keys share a flag. Caps Lock and fn are ordinary keys here.
    static const std::array<ModifierKey, 8> modifierFlags;

    struct Click {
        double time = 0;  // seconds of system uptime
        std::int64_t count = 0;
    };

    RemoteInput(const Platform& platform, const Clock& clock);

    void key(const KeyEvent& event);
    void pointer(const PointerEvent& event);
    void gesture(SwipeGesture gesture);
    // Releases every key, modifier and the mouse button that the phone still holds, and puts
    // the lock keys back as they were before the phone toggled them.
    void releaseAll();

    // The phone holds a key, a modifier or the mouse button down.
    bool holding() const { return flags_ != 0 || !downKeys_.empty() || buttonDown_; }

    EventFlags flags() const { return flags_; }
    const std::set<std::uint16_t>& downKeys() const { return downKeys_; }
    bool buttonDown() const { return buttonDown_; }
    Click lastClick() const { return lastClick_; }

    // The point kept on the active displays: unchanged when one contains it (or there are
    // none), else moved onto the last pixel row or column of the nearest one.
    Point clamped(Point point) const;

private:
    Point currentLocation() const;
    bool postMouse(MouseEventType type, MouseButton button, std::int64_t clickState, EventFlags flags);
    void move(double dx, double dy);
    void scroll(double dx, double dy);
    void click();

    std::shared_ptr<EventPoster> poster_;
    std::shared_ptr<WindowServer> windowServer_;
    const Clock& clock_;

    EventFlags flags_ = 0;
    std::set<std::uint16_t> downKeys_;
    bool buttonDown_ = false;
    Click lastClick_;
};

}  // namespace quarn
