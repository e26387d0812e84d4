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

    // A line the pointer is pushed against: from `start` to `end` in global display coordinates,
    // either vertical or horizontal. A vertical line at x lies between the pixels x - 1 and x, a
    // horizontal one at y between the rows y - 1 and y. The pointer may cross it only in
    // `permeable` direction (toward the display it borders).
    struct EdgeLine {
        Point start;
        Point end;
        // Unit direction in which the pointer passes freely: (-1, 0), (1, 0), (0, -1) or (0, 1).
        Point permeable;
        friend bool operator==(const EdgeLine&, const EdgeLine&) = default;
    };
    // Answers where the edge to watch lies now, none when no edge is to be watched.
    using EdgeLocator = std::function<std::optional<EdgeLine>()>;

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

    // While the mouse is associated, the tap watches the pointer pushing against the line that
    // `locate` answers, and no other move: the desktop holds the pointer at the line, each push
    // reaches the callback as a move whose location is where the pointer is held and whose deltas
    // are the push, and the first move off the line reaches it as a move without deltas. Moves
    // elsewhere cost nothing. `locate` is asked at once, on every change of the displays and at
    // every later call; like the callback, its owner must outlive the tap's use. While the
    // mouse is dissociated every move reaches the callback.
    // Where the desktop cannot hold the pointer at a line (`watchesEveryMove`), every move
    // reaches the callback and the line is not used.
    virtual void watchEdge(EdgeLocator locate) = 0;

    // Lets the pointer pressing against the watched line through it, until it leaves the line:
    // the push is not one that switches, and the line must not stand in its way (another display
    // may continue beyond it). Nothing when the pointer is not pressing against the line.
    virtual void releaseEdge() = 0;

    // Whether every move of the mouse reaches the callback even while it is associated (the
    // desktop cannot watch an edge alone).
    virtual bool watchesEveryMove() const = 0;
};

}  // namespace quarn
