#pragma once

#include "base/SerialQueue.hpp"
#include "transport/net/IoReactor.hpp"

#include <functional>

namespace quarn {

// One socket descriptor, owned, and its watch by `reactor`: each readiness it was armed for posts
// `onReady` to the owner's queue. Used on the owner's queue (or before it starts). The reactor
// must outlive the watch.
class ReactorWatch {
public:
    ReactorWatch(IoReactor& reactor, int fd) : reactor_(reactor), fd_(fd) {}
    ~ReactorWatch() { close(); }
    ReactorWatch(const ReactorWatch&) = delete;
    ReactorWatch& operator=(const ReactorWatch&) = delete;

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }

    // Registers the descriptor; false (errno set) when the reactor refuses it. `queue` must
    // outlive the watch; `onReady` should hold its owner weakly.
    bool watch(SerialQueue& queue, std::function<void()> onReady);

    // Asks for one `onReady` once the descriptor can be read or written, as requested.
    void arm(bool readable, bool writable);

    // Stops the watch and closes the descriptor; idempotent.
    void close();

    IoReactor& reactor() const { return reactor_; }

private:
    IoReactor& reactor_;
    int fd_;
    IoReactor::Token token_ = 0;
};

}  // namespace quarn
