#pragma once

#include "base/Cancellable.hpp"
#include "base/MainQueue.hpp"
#include "platform/linux/X11Connection.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarn::linux_desktop {

// Tells of windows that the window manager starts to manage: the root window's
// _NET_CLIENT_LIST is watched on a connection of its own, whose events are read on the main
// queue, and every window that was not in the list before is reported with its process.
//
// Main thread only. Every subscription must name the same queue; the connection's descriptor
// is watched there from the first subscription on. When the X server goes away the watch ends;
// the next subscription starts it afresh.
class X11ClientListWatch {
public:
    struct Client {
        unsigned long window = 0;
        std::optional<std::int32_t> pid;
    };
    using Handler = std::function<void(const std::vector<Client>&)>;

    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11ClientListWatch(std::string displayName = {});
    ~X11ClientListWatch();

    X11ClientListWatch(const X11ClientListWatch&) = delete;
    X11ClientListWatch& operator=(const X11ClientListWatch&) = delete;

    // Calls `onNew` on `queue` with the clients new to the list at each change, until the
    // handle is cancelled. An empty handle when no X server can be reached.
    Cancellable subscribe(MainQueue& queue, Handler onNew);

private:
    struct Subscriber {
        Cancellable handle;
        Handler onNew;
    };

    // Starts watching when not yet; false without an X server.
    bool arm(MainQueue& queue);
    void readEvents();

    std::mutex mutex_;
    X11Connection connection_;
    Cancellable descriptorWatch_;
    std::set<unsigned long> known_;
    std::vector<Subscriber> subscribers_;
};

}  // namespace quarn::linux_desktop
