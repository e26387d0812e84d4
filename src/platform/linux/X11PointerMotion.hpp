#pragma once

#include "base/UniqueFd.hpp"
#include "platform/linux/X11Connection.hpp"

struct _XDisplay;

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quarn::linux_desktop {

// Tells whether the pointer may have moved without asking the X server: a thread of its own
// ("quarn.pointer") on a connection of its own learns of each move from XInput 2 motion events
// (X11MotionEvents), of each change of the cursor from XFixes and of each change of the
// screen's layout from RandR (which may move the pointer, or what its coordinates mean). It
// sleeps while the pointer rests. A warp by another client into a window whose client takes the
// motion raises none of these and is seen with the next move.
//
// Once a move is seen, the motion events are given up until `takeMoved` tells of it: further
// moves change nothing that is not known already, and a mouse moving while nobody asks where the
// pointer is (most of the time outside phone control and the phone's display) costs nothing.
// `takeMoved` selects them again, and waits for the server to have done so, before it answers
// that the pointer moved, so a move after the caller reads the position is never missed.
//
// Contract: `takeMoved` from any one thread at a time.
class X11PointerMotion {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11PointerMotion(const std::string& displayName);
    ~X11PointerMotion();

    X11PointerMotion(const X11PointerMotion&) = delete;
    X11PointerMotion& operator=(const X11PointerMotion&) = delete;

    // False when the server cannot be reached or lacks XInput 2 or XFixes, and once the server
    // went away: nothing can be told then.
    bool watching() const { return watching_; }
    // True when the pointer may have moved since the last call (and at the first).
    bool takeMoved();

private:
    void run();
    // On the thread: selects the motion events again when asked to.
    void rearmIfAsked(_XDisplay* x);

    X11Connection connection_;
    UniqueFd wake_;
    int xiOpcode_ = 0;
    std::atomic<bool> watching_ = false;
    std::atomic<bool> moved_ = true;
    std::atomic<bool> stopping_ = false;
    // The motion events are selected (else the thread saw a move and gave them up).
    std::atomic<bool> motionSelected_ = false;
    std::mutex rearmMutex_;
    std::condition_variable rearmDone_;
    bool rearmAsked_ = false;
    bool threadEnded_ = false;
    std::thread thread_;
};

}  // namespace quarn::linux_desktop
