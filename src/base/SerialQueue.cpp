#include "base/SerialQueue.hpp"

#include <memory>

namespace quarn {

namespace {

// Re-arms itself after each run; the shared handle stops the chain once cancelled.
void scheduleRepeat(SerialQueue& queue, double interval, std::shared_ptr<SerialQueue::Job> job, Cancellable handle)
{
    queue.asyncAfter(interval, [&queue, interval, job, handle] {
        if (handle.cancelled()) return;
        (*job)();
        if (!handle.cancelled()) scheduleRepeat(queue, interval, job, handle);
    });
}

}  // namespace

Cancellable SerialQueue::every(double intervalSeconds, Job job)
{
    Cancellable handle = Cancellable::make();
    scheduleRepeat(*this, intervalSeconds, std::make_shared<Job>(std::move(job)), handle);
    return handle;
}

}  // namespace quarn
