#pragma once

#include "platform/EventPoster.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11MainDisplay.hpp"
#include "platform/linux/X11PointerMotion.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quarn::linux_desktop {

// Posts input through the XTest extension, as a real keyboard and mouse would type and move.
// X has one input stream, so both tap locations post the same way, and it counts clicks
// itself: the click state is not sent.
//
// Keys: the Mac key code is looked up as a keysym (X11KeySymbols), then as the server's
// keycode; a key the server's keymap lacks is not posted. Modifiers are real key presses: a
// flags-changed event presses or releases its key and then releases every modifier key whose
// flag the event no longer carries; a key or button event whose flags name a modifier that is
// not held presses that modifier's left-hand key around it.
//
// Scrolling: X has wheel buttons (4 up, 5 down, 6 left, 7 right), each press one step of
// kPixelsPerWheelStep pixels; what is left over of a pixel amount is carried to the next
// scroll on that axis, so slow scrolls add up. At most kMaxWheelStepsPerScroll steps are
// posted for one scroll; the excess is dropped along with the carried remainder.
//
// The cursor's location is kept once read and read again only after the pointer may have
// moved (X11PointerMotion, started with the first question; a post or warp of our own), so
// asking while it rests costs no round trip to the server.
//
// One connection, serialised under a lock; every post waits until the server has taken it.
class X11EventPoster final : public EventPoster {
public:
    static constexpr double kPixelsPerWheelStep = 40;
    static constexpr int kMaxWheelStepsPerScroll = 50;
    // Where the desktop does not announce one (no settings manager runs).
    static constexpr double kDefaultDoubleClickIntervalSeconds = 0.5;

    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11EventPoster(std::string displayName = {});

    bool postKey(const KeyboardEvent& event, EventTapLocation tap) override;
    bool postMouse(const MouseEvent& event, EventTapLocation tap) override;
    bool postScroll(const ScrollEvent& event, EventTapLocation tap) override;
    // Lock keys are told by their keysym; the locked modifiers are read (one round trip) before
    // the first of them is posted, and put back with XKB.
    void restoreLocks() override;
    void warpCursor(Point location) override;
    std::optional<Point> cursorLocation() override;
    // The settings manager's "Net/DoubleClickTime", else kDefaultDoubleClickIntervalSeconds.
    double doubleClickInterval() override;

private:
    // The connection when it reaches a server with XTest.
    _XDisplay* connection();
    // Root coordinates of a global point; none when it is not a finite point.
    std::optional<std::pair<int, int>> toRoot(Point location);
    // Presses the left-hand key of each modifier in `flags` that is not held; returns their
    // keycodes for `releaseKeys`.
    std::vector<unsigned> pressMissingModifiers(_XDisplay* x, EventFlags flags);
    void releaseKeys(_XDisplay* x, const std::vector<unsigned>& keycodes);
    void wheel(_XDisplay* x, double& remainder, std::int32_t pixels, unsigned positiveButton, unsigned negativeButton);

    std::mutex mutex_;
    std::string displayName_;
    X11Connection connection_;
    X11MainDisplay mainDisplay_;
    std::unique_ptr<X11PointerMotion> motion_;  // for the current connection's server
    std::optional<Point> cursor_;               // as last read
    // The open connection was checked for XTest.
    bool verified_ = false;
    // Modifier keys pressed by flags-changed events and not released yet: keycode to flag.
    std::map<unsigned, EventFlags> heldModifiers_;
    // The locked modifiers before the first lock key posted since the last restore.
    std::optional<unsigned> lockedBefore_;
    double verticalRemainder_ = 0;
    double horizontalRemainder_ = 0;
};

}  // namespace quarn::linux_desktop
