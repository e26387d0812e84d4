#pragma once

#include "base/Cancellable.hpp"
#include "base/SerialQueue.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quarn {

// Connection-log lines of one kind that hosts on the network can make the program write as fast
// as they can connect. The first occurrence is written as it is; those within the window that
// follows are only counted, and the window's end writes one line with the count. While they keep
// coming, each window is twice as long as the one before, up to kLongestWindowSeconds, so a flood that
// lasts for hours writes a few lines an hour and the log keeps what came before it. A window
// that ends with nothing counted closes; the next occurrence is written as it is again.
//
// Used on one serial queue, whose clock times the windows.
class LogCoalescer {
public:
    static constexpr double kFirstWindowSeconds = 1.0;
    static constexpr double kLongestWindowSeconds = 64.0;

    // `summary` makes the line for `count` occurrences that were not written.
    LogCoalescer(SerialQueue& queue, std::function<std::string(std::size_t count)> summary);
    ~LogCoalescer();

    LogCoalescer(const LogCoalescer&) = delete;
    LogCoalescer& operator=(const LogCoalescer&) = delete;

    // One occurrence, on the queue. True: the caller writes its lines as they are; false: it has
    // been counted for the window's summary.
    bool occurred();

private:
    struct State;
    static void waitForWindowEnd(const std::shared_ptr<State>& state);
    static void windowEnded(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace quarn
