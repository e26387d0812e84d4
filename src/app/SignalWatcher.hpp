#pragma once

#include "base/MainQueue.hpp"

#include <signal.h>

#include <functional>
#include <initializer_list>

namespace quarn {

// Delivers SIGTERM, SIGINT and SIGHUP as jobs on the main queue instead of asynchronous
// handlers: the signals are blocked for the process and read from a signal descriptor that
// the main queue watches.
class SignalWatcher {
public:
    // What the watcher tells its owner, on the main queue.
    struct Handlers {
        // One of the watched signals arrived. Must be set.
        std::function<void(int signal)> signal;
    };

    SignalWatcher(MainQueue& main, std::initializer_list<int> signals, Handlers handlers);
    ~SignalWatcher();

    // Blocks `signals` in the calling thread and every thread it starts afterwards. Call it before
    // any thread starts: a signal that arrives before the watcher exists then waits for it
    // instead of ending the process from another thread.
    static sigset_t block(std::initializer_list<int> signals);

    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    int fd_ = -1;
    Cancellable watch_;
};

}  // namespace quarn
