/*
 * Answers on each poll whether display data kept by a caller is out of date, from three sources:
 * the watch's own stale flag, a process-wide change counter and the events queued on the X
 * connection. With a display at hand, flag and counter are taken up first, so a change they report
 * is not told twice to one watch. A connection number not seen before makes it select its events
 * anew.
 */
#include "platform/linux/RandrChangeWatch.hpp"

#include "platform/linux/X11Connection.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace quarn::linux_desktop {

namespace {

constexpr int kNoEventBase = -1;

}  // namespace

bool RandrChangeWatch::changed(X11Connection& connection)
{
    ::Display* x = connection.get();
    if (!x) {
        stale_ = true;
        return true;
    }
    bool changed = stale_;
    stale_ = false;
    // Compared, not reset, as other watches read the same counter: two increments between calls (4
    // to 6) give one true answer.
    const std::uint64_t here = changesHere_.load();
    if (here != seenChangesHere_) {
        seenChangesHere_ = here;
        changed = true;
    }
    if (connection.opened() != watchedConnection_) {
        watchedConnection_ = connection.opened();
        const Window root = DefaultRootWindow(x);
        int errorBase = 0;
        if (XRRQueryExtension(x, &randrEventBase_, &errorBase)) {
            XRRSelectInput(x, root,
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                               RROutputPropertyNotifyMask);
        } else {
            randrEventBase_ = kNoEventBase;
        }
        XSelectInput(x, root, StructureNotifyMask);
        return true;
    }
    // Only what has arrived: XPending reads without waiting and sends no request.
    while (!connection.broken() && XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        const bool randr = randrEventBase_ != kNoEventBase && (event.type == randrEventBase_ + RRScreenChangeNotify ||
                                                               event.type == randrEventBase_ + RRNotify);
        const bool root = event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(x);
        if (randr || root) {
            // Xlib keeps its own copy of the screen's size; without this call DisplayWidth would
            // go on returning the old one.
            XRRUpdateConfiguration(&event);
            changed = true;
        }
    }
    return changed || connection.broken();
}

}  // namespace quarn::linux_desktop
