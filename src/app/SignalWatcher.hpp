#pragma once

#include "base/MainQueue.hpp"

#include <functional>
#include <initializer_list>

namespace quarn {

// Delivers SIGTERM, SIGINT and SIGHUP as jobs on the main queue instead of asynchronous
// handlers: the signals are blocked for the process and read from a signal descriptor that
// the main queue watches.
class SignalWatcher {
public:
    SignalWatcher(MainQueue& main, std::initializer_list<int> signals, std::function<void(int)> onSignal);
    ~SignalWatcher();

    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    int fd_ = -1;
    Cancellable watch_;
};

}  // namespace quarn
