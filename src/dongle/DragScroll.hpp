#pragma once

#include "base/Cancellable.hpp"
#include "base/Liveness.hpp"
#include "base/MainQueue.hpp"
#include "dongle/SerialLink.hpp"
#include "model/Settings.hpp"
#include "platform/TapEvent.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace quarn {

// Trackpad scrolling in duo mode as a drag on the phone: the left button goes down as the
// fingers start, the phone's pointer follows them, and once they lift the button goes up and the
// pointer is led back along the drag, one step every 8 ms. A new drag first finishes the way
// back at once. Main queue only.
class DragScroll final {
public:
    DragScroll(MainQueue& main, SerialLink& serial, const Settings& settings);
    ~DragScroll();

    DragScroll(const DragScroll&) = delete;
    DragScroll& operator=(const DragScroll&) = delete;

    // Takes one continuous scroll event while `buttons` are held on the phone; false when it is
    // to be sent as an ordinary scroll instead (no phase, or a button already held).
    bool handle(const TapEvent& event, std::uint8_t buttons);

    // Lets go of the button of a drag in progress and forgets the drag and its way back.
    void reset();

private:
    using Move = std::pair<std::int16_t, std::int16_t>;

    bool begin(std::uint8_t buttons);
    void move(const TapEvent& event);
    void end(std::uint8_t buttons);
    void restoreTick();
    void finishRestoreNow();

    MainQueue& main_;
    SerialLink& serial_;
    const Settings& settings_;
    // Lets the replay timer see that the drag scroll is gone.
    Liveness alive_;
    bool dragging_ = false;
    double fracX_ = 0;
    double fracY_ = 0;
    std::vector<Move> trail_;
    Cancellable restoreTimer_;
    std::deque<Move> pendingRestore_;
};

}  // namespace quarn
