#pragma once

#include "transport/wire/KeyEvent.hpp"
#include "transport/wire/PointerEvent.hpp"
#include "transport/wire/SwipeGesture.hpp"
#include "transport/wire/TouchEvent.hpp"

#include <cstddef>
#include <deque>
#include <mutex>
#include <variant>

namespace quarn {

// The phone's touches, keys, trackpad and swipes on their way from the display server's queue
// to the main thread, where each is posted to the desktop. A phone can send them faster than
// the desktop takes them in, so one main-queue job at a time takes whatever has arrived, and
// moves that arrive while an earlier move still waits are folded into it: a touch move takes
// the later position, a trackpad move adds its distance. Everything else (downs, ups, clicks,
// scrolls, keys, swipes) waits in the order it came. At most `kCapacity` entries wait; a phone
// that sends more is flooding.
//
// `add` on any thread, `takeAll` on the main thread.
class PhoneInputQueue {
public:
    using Event = std::variant<TouchEvent, KeyEvent, PointerEvent, SwipeGesture>;

    // A real phone sends a few hundred events a second; this many waiting means the main thread
    // has been kept from them for many seconds, or the phone floods.
    static constexpr std::size_t kCapacity = 4096;

    enum class Added {
        // The first entry since the last `takeAll`: the caller schedules a job that takes them.
        scheduleTake,
        // Waits for (or was folded into an entry of) the job already scheduled.
        waiting,
        // Refused: `kCapacity` entries are waiting.
        full,
    };

    Added add(const Event& event);

    // Everything waiting, oldest first; the next `add` schedules a job again.
    std::deque<Event> takeAll();

private:
    std::mutex lock_;
    std::deque<Event> events_;
    bool takeScheduled_ = false;
};

}  // namespace quarn
