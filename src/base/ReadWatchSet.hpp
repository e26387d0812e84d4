#pragma once

#include "base/Cancellable.hpp"

#include <functional>
#include <mutex>
#include <vector>

namespace quarn {

// File descriptors watched for read readiness, shared by the loops that own a main queue.
class ReadWatchSet {
public:
    using Job = std::function<void()>;

    Cancellable add(int fd, Job onReadable);

    struct Ready {
        std::vector<Job> jobs;  // callbacks of the watched descriptors that became readable
        bool extraReadable = false;
    };

    // Waits up to `timeoutMs` (-1: no limit, 0: just look) for a watched descriptor or `extraFd`
    // (ignored when negative) to become readable. Cancelled watches are dropped first.
    Ready wait(int timeoutMs, int extraFd);

    bool empty();

private:
    struct Watch {
        int fd;
        std::shared_ptr<Job> job;
        Cancellable handle;
    };

    std::mutex mutex_;
    std::vector<Watch> watches_;
};

}  // namespace quarn
