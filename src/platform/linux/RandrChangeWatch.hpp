#pragma once

#include <atomic>
#include <cstdint>

namespace quarn::linux_desktop {

class X11Connection;

// Tells a backend whether the X screen's displays may have changed since it last read them,
// without a round trip, so that what it read can be kept between changes.
//
// On each connection it is first asked about, it selects RandR's notifications (outputs, their
// properties such as the EDID, CRTCs, the screen's size) and the root window's ConfigureNotify (RandR 1.5 monitors send
// no RandR event, only that) and from then on looks only at what the server has already sent. Changes this process
// makes itself are told through `changedHere`, which every watch of the process sees at once (the server's
// notifications reach other connections a moment later).
//
// The connection must select no other events: the watch takes every event it finds there.
// Called under the connection's lock.
class RandrChangeWatch {
public:
    // True when the displays may have changed since the last call: at the first call on a
    // connection (and on each one opened afresh), after the server reported a change, after
    // `changedHere` or `invalidate`. False when nothing changed; then no request was made.
    bool changed(X11Connection& connection);
    // The next `changed` of this watch answers true (what was read could not be used).
    void invalidate() { stale_ = true; }

    // This process changed the displays: the next `changed` of every watch answers true.
    static void changedHere() { ++changesHere_; }
    // Another connection of this process was told of a change, which this watch's connection
    // may not have read yet: the next `changed` of every watch answers true.
    static void changeSeenElsewhere() { ++changesHere_; }

private:
    static inline std::atomic<std::uint64_t> changesHere_ = 0;

    std::uint64_t watchedConnection_ = 0;
    std::uint64_t seenChangesHere_ = 0;
    int randrEventBase_ = 0;
    bool stale_ = true;
};

}  // namespace quarn::linux_desktop
