#pragma once

#include "base/Cancellable.hpp"
#include "base/MainQueue.hpp"
#include "platform/linux/RandrChangeWatch.hpp"
#include "platform/linux/X11Connection.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quarn::linux_desktop {

// Tells the main queue as soon as the X server reports a change of its displays (RandR's
// notifications and the root's ConfigureNotify, from any program, this one included), without
// polling: a connection of its own whose descriptor the main queue watches. Every change the
// server reported by the time the descriptor was read makes one call to each subscriber.
//
// The connection is opened with the first subscription and kept for the notifier's life; when
// the server goes away the subscribers are told once and the watch ends.
class RandrChangeNotifier {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit RandrChangeNotifier(std::string displayName);
    ~RandrChangeNotifier();

    RandrChangeNotifier(const RandrChangeNotifier&) = delete;
    RandrChangeNotifier& operator=(const RandrChangeNotifier&) = delete;

    // Calls `changed` on `main` after each change until the handle is cancelled. Every
    // subscriber must use the same main queue. An empty handle when no X server can be reached.
    Cancellable subscribe(MainQueue& main, std::function<void()> changed);

private:
    struct Subscriber {
        Cancellable handle;
        std::function<void()> changed;
    };

    // On the main queue: the connection has something to read.
    void readable();

    std::mutex mutex_;
    X11Connection connection_;
    RandrChangeWatch watch_;
    Cancellable descriptorWatch_;
    std::vector<Subscriber> subscribers_;
};

}  // namespace quarn::linux_desktop
