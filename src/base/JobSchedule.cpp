#include "base/JobSchedule.hpp"

#include <cmath>

namespace quarn {

JobSchedule::Nanos JobSchedule::toNanos(double seconds)
{
    return std::llround(seconds * 1e9);
}

void JobSchedule::add(Nanos due, Job job, Cancellable handle, const void* target)
{
    heap_.push(Entry{due, nextOrder_++, std::move(job), std::move(handle), target});
}

void JobSchedule::dropCancelled()
{
    while (!heap_.empty() && heap_.top().handle.cancelled()) heap_.pop();
}

std::optional<JobSchedule::Entry> JobSchedule::takeDue(Nanos now)
{
    dropCancelled();
    if (heap_.empty() || heap_.top().due > now) return std::nullopt;
    Entry entry = heap_.top();
    heap_.pop();
    return entry;
}

std::optional<JobSchedule::Nanos> JobSchedule::nextDue()
{
    dropCancelled();
    if (heap_.empty()) return std::nullopt;
    return heap_.top().due;
}

void JobSchedule::clear()
{
    heap_ = {};
}

}  // namespace quarn
