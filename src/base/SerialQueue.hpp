#pragma once

#include "base/Cancellable.hpp"

#include <functional>
#include <string>

namespace quarn {

// A queue that runs its jobs one at a time, in the order they were queued (delayed jobs
// when they fall due). Every method may be called from any thread.
class SerialQueue {
public:
    using Job = std::function<void()>;

    virtual ~SerialQueue() = default;

    virtual const std::string& label() const = 0;

    virtual void async(Job job) = 0;

    // Runs `job` on this queue once `seconds` have passed on the queue's clock.
    virtual Cancellable asyncAfter(double seconds, Job job) = 0;

    // True while the calling thread is running one of this queue's jobs.
    virtual bool isCurrent() const = 0;

    // Runs `job` every `intervalSeconds`, first after one interval, until cancelled.
    Cancellable every(double intervalSeconds, Job job);
};

}  // namespace quarn
