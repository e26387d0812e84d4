/*
 * Turns changes of the root window's _NET_CLIENT_LIST into calls that name the windows which
 * joined it. subscribe arms the watch: it selects property events, takes the present list as the
 * baseline and has the queue run readEvents when the descriptor becomes readable. readEvents
 * compares the list it reads with known_ and hands the difference to the subscribers. The mutex
 * covers the connection, the baseline and the subscriber list, and is released before handlers
 * run.
 */
#include "platform/linux/X11ClientListWatch.hpp"

#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11Ewmh.hpp"

#include <X11/Xlib.h>

namespace quarn::linux_desktop {

X11ClientListWatch::X11ClientListWatch(std::string displayName) : connection_(std::move(displayName))
{}

X11ClientListWatch::~X11ClientListWatch()
{
    descriptorWatch_.cancel();
}

Cancellable X11ClientListWatch::subscribe(MainQueue& queue, Handler onNew)
{
    std::lock_guard lock(mutex_);
    if (!arm(queue)) return {};
    Cancellable handle = Cancellable::make();
    // Cancelling a handle leaves its entry in the list, so dead entries are swept here and in
    // readEvents.
    std::erase_if(subscribers_, [](const auto& s) { return s.handle.cancelled(); });
    subscribers_.push_back({handle, std::move(onNew)});
    return handle;
}

bool X11ClientListWatch::arm(MainQueue& queue)
{
    // A watch is reused only while its connection still stands; otherwise all of the steps below
    // run again and a new baseline is taken.
    if (!descriptorWatch_.empty() && !descriptorWatch_.cancelled() && !connection_.broken()) return true;
    descriptorWatch_.cancel();
    ::Display* x = connection_.get();
    if (!x) return false;
    {
        X11ErrorScope errors(x);
        // Selected before the list is read, so a window that joins in between still raises an
        // event; the other way round it could be missed.
        XSelectInput(x, DefaultRootWindow(x), PropertyChangeMask);
        auto clients = X11Ewmh::clients(x);
        known_ = std::set<unsigned long>(clients.begin(), clients.end());
    }
    if (connection_.broken()) return false;
    descriptorWatch_ = queue.watchReadable(ConnectionNumber(x), [this] { readEvents(); });
    // Events that arrived with the replies above wait in Xlib's queue, not on the descriptor.
    queue.async([this, watch = descriptorWatch_] {
        // The copied handle belongs to this one watch, so a call still queued after a cancel does
        // not touch the object.
        if (!watch.cancelled()) readEvents();
    });
    return true;
}

void X11ClientListWatch::readEvents()
{
    std::vector<Client> added;
    std::vector<Subscriber> subscribers;
    {
        std::lock_guard lock(mutex_);
        ::Display* x = connection_.get();
        if (!x || connection_.broken()) {
            descriptorWatch_.cancel();
            known_.clear();
            return;
        }
        Atom clientList = XInternAtom(x, "_NET_CLIENT_LIST", False);
        // Reading the list waits for the server, and events that come meanwhile queue up in
        // Xlib rather than on the descriptor: read until no change of the list is left.
        for (;;) {
            bool changed = false;
            while (XPending(x) > 0) {
                XEvent event;
                XNextEvent(x, &event);
                if (event.type == PropertyNotify && event.xproperty.atom == clientList) changed = true;
            }
            if (!changed || connection_.broken()) break;
            X11ErrorScope errors(x);
            std::set<unsigned long> now;
            for (unsigned long window : X11Ewmh::clients(x)) {
                now.insert(window);
                if (!known_.contains(window)) added.push_back({window, X11Ewmh::processId(x, window)});
            }
            // Replaced, not merged: with {1, 2} known and {2, 3} read, 3 is reported and 1
            // forgotten, so 1 would be reported again if it came back.
            known_ = std::move(now);
        }
        if (connection_.broken()) {
            descriptorWatch_.cancel();
            known_.clear();
            return;
        }
        std::erase_if(subscribers_, [](const auto& s) { return s.handle.cancelled(); });
        subscribers = subscribers_;
    }
    if (added.empty()) return;
    // Called without the lock, so a handler may subscribe or cancel.
    for (const auto& subscriber : subscribers) {
        // Looked at again before each call, because an earlier handler in this round may have
        // cancelled this one.
        if (!subscriber.handle.cancelled()) subscriber.onNew(added);
    }
}

}  // namespace quarn::linux_desktop
