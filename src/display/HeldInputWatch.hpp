#pragma once

#include "base/Cancellable.hpp"
#include "base/MainQueue.hpp"

#include <functional>

namespace quarn {

// Lets go of what the admitted phone holds on the desktop (the button of a drag, a grabbed
// window edge, keys and modifiers) once the phone has sent nothing for `kSilenceReleaseSeconds`
// while holding it. A phone whose app froze keeps its connection open (its system still answers
// for it), and the desktop would keep the button down and the keys held for as long as it stays
// frozen. The session itself stays.
//
// The owner tells of every message the phone sends, acknowledgements of video frames excepted:
// those come from the phone's video path whatever its user does, so a phone whose input has
// hung while its picture still plays would otherwise hold the button for ever. A frozen app
// sends nothing at all. A finger resting on the phone without moving sends nothing either, and
// loses its drag after as long. Main thread.
class HeldInputWatch {
public:
    static constexpr double kSilenceReleaseSeconds = 10.0;

    struct Handlers {
        // Whether the phone holds anything on the desktop now.
        std::function<bool()> holding;
        // Lets go of everything the phone holds, as the end of a session does.
        std::function<void()> release;
    };

    HeldInputWatch(MainQueue& main, Handlers handlers);
    ~HeldInputWatch();

    HeldInputWatch(const HeldInputWatch&) = delete;
    HeldInputWatch& operator=(const HeldInputWatch&) = delete;

    // The phone sent a message, which has been handled: the silence starts again from now,
    // watched only while the phone holds something.
    void heard();

    // What the phone held has been let go otherwise (its session ended): nothing is watched
    // until the next `heard`.
    void stop();

private:
    MainQueue& main_;
    Handlers handlers_;
    Cancellable silence_;
};

}  // namespace quarn
