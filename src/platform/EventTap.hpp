#pragma once

#include "base/MainQueue.hpp"
#include "platform/EventFlags.hpp"
#include "platform/KeyCombination.hpp"
#include "platform/TapEvent.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace quarn {

// A place in the desktop's stream of mouse and keyboard events from which this application sees
// every event before other applications do, and keeps those it swallows.
//
// Contract: every operation is called on the main thread, and the callback runs there (on the
// queue given to `create`), one event at a time. The tap, once created, lasts for the rest of
// the process. The tap holds the callback; the callback's owner must outlive the tap's use.
//
// Desktops differ in how an event is kept from others. Where the tap can decide per event, the
// callback's answer decides (true lets the event through). Where it cannot (X11), the answer is
// advisory and swallowing is arranged ahead: `reserveKey` keeps one key combination from other
// applications, and `dissociateMouse` takes the whole mouse and keyboard for this application
// until `associateMouse`.
class EventTap {
public:
    using Callback = std::function<bool(const TapEvent&)>;

    virtual ~EventTap() = default;

    // Creates the tap for the event types whose bits (`tapEventBit`) are set in `eventMask`. The
    // two disable notices always reach the callback. False when the desktop refuses a tap (no
    // permission, no input extension); nothing is created then and a later call may succeed.
    virtual bool create(MainQueue& main, std::uint64_t eventMask, Callback callback) = 0;

    // Enables the tap again after the desktop disabled it.
    virtual void enable() = 0;

    // The modifier flags of the keyboard as the input system holds them now.
    virtual EventFlags flagsState() = 0;

    // Mouse movement keeps producing events with their deltas but no longer moves the visible
    // cursor, and the mouse and keyboard serve this application alone. Lock keys pressed
    // meanwhile (Caps Lock) leave the desktop's own lock state as it was once `associateMouse`
    // gives the input back. False when another
    // application holds them (the reason is written to the system log); nothing changed then.
    // Harmless when already dissociated.
    virtual bool dissociateMouse() = 0;

    // Mouse movement moves the cursor again and other applications get their input back.
    // Harmless when already associated.
    virtual void associateMouse() = 0;

    // Keeps key-down and key-up events of this key with exactly these modifiers (a Mac key code
    // and device-independent modifier flags) from other applications; none gives the key back.
    // A combination that cannot be reserved (another application holds it) is written to the
    // system log; it then still reaches the callback but also the other application.
    virtual void reserveKey(std::optional<KeyCombination> key) = 0;
};

}  // namespace quarn
