#pragma once

#include "platform/EventPoster.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace quarn::sim {

// The simulated desktop's input: a cursor and a log of everything posted, in order. Posting a
// mouse event moves the cursor to its location, as on a real desktop. Tests can make event
// creation fail and the cursor unreadable.
class SimEventPoster final : public EventPoster {
public:
    struct CursorWarp {
        Point location;
        friend bool operator==(const CursorWarp&, const CursorWarp&) = default;
    };
    using Event = std::variant<KeyboardEvent, MouseEvent, ScrollEvent, CursorWarp>;
    struct Posted {
        Event event;
        // The tap the event went to; warps are not posted and carry `hid`.
        EventTapLocation tap = EventTapLocation::hid;
    };

    bool postKey(const KeyboardEvent& event, EventTapLocation tap) override;
    bool postMouse(const MouseEvent& event, EventTapLocation tap) override;
    bool postScroll(const ScrollEvent& event, EventTapLocation tap) override;
    // Caps Lock (57) and the keypad's Clear (71, where a PC has Num Lock) lock: each key-down
    // toggles its lock.
    void restoreLocks() override;
    void warpCursor(Point location) override;
    std::optional<Point> cursorLocation() override;
    double doubleClickInterval() override { return doubleClickInterval_; }

    const std::vector<Posted>& log() const { return log_; }
    // The logged events of one kind, in order.
    template <class T>
    std::vector<T> logged() const
    {
        std::vector<T> events;
        for (const auto& posted : log_) {
            if (const T* event = std::get_if<T>(&posted.event)) events.push_back(*event);
        }
        return events;
    }
    void clearLog() { log_.clear(); }

    // The lock keys locked now.
    const std::set<std::uint16_t>& locked() const { return locked_; }
    void setCursor(Point location) { cursor_ = location; }
    void setCursorReadable(bool readable) { cursorReadable_ = readable; }
    void setDoubleClickInterval(double seconds) { doubleClickInterval_ = seconds; }
    // While false, no event can be made: every post fails and nothing is logged.
    void setCanMakeEvents(bool can) { canMakeEvents_ = can; }

private:
    std::vector<Posted> log_;
    std::set<std::uint16_t> locked_;
    std::optional<std::set<std::uint16_t>> lockedBefore_;
    Point cursor_;
    bool cursorReadable_ = true;
    bool canMakeEvents_ = true;
    double doubleClickInterval_ = 0.5;
};

}  // namespace quarn::sim
