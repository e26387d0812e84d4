#pragma once

#include "platform/EventTap.hpp"
#include "platform/SystemLog.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11InputGrab.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quarn::linux_desktop {

// The event tap of an X11 desktop, on a connection of its own.
//
// It watches without taking anything from other applications: XInput2 raw button and key
// events selected on the root window (they arrive whatever window has the focus and during
// grabs) become the tapped events. Moves come from where they are needed: while the mouse is
// associated, an XFixes pointer barrier along the watched edge holds the pointer there and its
// XInput 2.3 barrier events (the push's deltas, where the pointer is held) are the only moves,
// so a mouse moving elsewhere sends this program nothing; while it is dissociated, raw motion
// (with the pointer's position read once per turn) reports every move. The barrier is made
// again at every change of the displays (RandR). A server without XFixes 5 or XInput 2.3 gets
// raw motion all the time, as moves everywhere; `everyMoveNotice` then tells so once.
// Mouse deltas are the accelerated ones, so a push against the screen's edge still counts.
// Key codes become Mac key codes through XKeyMap (a key without one is not reported); the
// modifier flags follow the modifier keys held, seeded from the keyboard's state at creation.
// Wheel buttons 4 to 7 are reported as wheel scrolls of one line.
//
// X cannot swallow an event after the fact, so swallowing is arranged ahead and the callback's
// answer is not used: the reserved key is a passive key grab (also with Num Lock and Caps Lock),
// and a dissociated mouse is an active pointer grab (with a blank cursor) and keyboard grab on
// a window of its own (X11InputGrab).
// The desktop never disables this tap. Events are read on the main queue given to `create`,
// from the connection's descriptor.
class X11EventTap final : public EventTap {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11EventTap(std::shared_ptr<SystemLog> systemLog, std::string displayName = {},
                         std::function<void()> everyMoveNotice = {});
    ~X11EventTap() override;

    X11EventTap(const X11EventTap&) = delete;
    X11EventTap& operator=(const X11EventTap&) = delete;

    bool create(MainQueue& main, std::uint64_t eventMask, Callback callback) override;
    void enable() override {}
    EventFlags flagsState() override;
    bool dissociateMouse() override;
    void associateMouse() override;
    void reserveKey(std::optional<KeyCombination> key) override;
    void watchEdge(EdgeLocator locate) override;
    void releaseEdge() override;
    bool watchesEveryMove() const override { return !barriers_; }

private:
    struct Reservation {
        unsigned keyCode;
        unsigned modifiers;
    };

    void readEvents();
    // Requests outside `readEvents` may have queued events that the descriptor no longer shows.
    void readSoon();
    void handleRaw(int type, const void* rawEvent);
    void handleKey(unsigned xKeyCode, bool down, bool repeat);
    void handleButton(int detail, bool down);
    void handleMotion(const void* rawEvent);
    void handleBarrier(int type, const void* barrierEvent);
    // Selects the raw events, with motion only while it is needed, and the barrier's events.
    void selectEvents();
    // Makes the barrier along the line located now, in place of the one before.
    void placeBarrier();
    // Adds a move to the one gathered this turn.
    void gatherMotion(double deltaX, double deltaY);
    // Delivers the motion gathered since the last delivery, if any.
    void deliverMotion();
    void deliver(const TapEvent& event);
    Point pointerLocation();
    bool isAbsolute(int sourceDevice);
    Point mainOrigin();
    void seedModifiers();

    // The pointer pressing against the barrier: the press's device and barrier event id.
    struct Press {
        int device;
        unsigned eventId;
        bool released = false;
    };

    std::shared_ptr<SystemLog> systemLog_;
    std::function<void()> everyMoveNotice_;
    X11Connection connection_;
    _XDisplay* display_ = nullptr;
    MainQueue* main_ = nullptr;
    Cancellable watch_;
    bool readScheduled_ = false;
    std::uint64_t mask_ = 0;
    Callback callback_;
    int xiOpcode_ = 0;
    int randrEventBase_ = 0;
    // The server has XFixes 5 and XInput 2.3: the edge is watched with a barrier.
    bool barriers_ = false;
    EdgeLocator locateEdge_;
    std::optional<EdgeLine> edge_;
    unsigned long barrier_ = 0;
    std::optional<Press> press_;
    // The main display's place on the X screen (global coordinates are relative to it), read
    // again after the displays change.
    std::optional<Point> mainOrigin_;
    X11InputGrab grab_;
    std::optional<Reservation> reserved_;
    std::set<std::uint16_t> heldModifiers_;
    unsigned heldButtons_ = 0;
    // Moves read in one turn add up to one event, delivered before anything else that follows
    // them and at the end of the turn: a fast mouse costs one event a turn, not one a move.
    std::optional<TapEvent> motion_;
    // Where the barrier held the pointer for the gathered move; none reads the pointer.
    std::optional<Point> heldAt_;
    // Per source device: whether its first two valuators are absolute positions, and the last
    // position of an absolute one (its movement is the change from that).
    std::map<int, bool> absolute_;
    std::map<int, Point> lastAbsolute_;
};

}  // namespace quarn::linux_desktop
