/*
 * Keeps jobs in a binary heap inside a vector, with cancelled ones left in place until they reach
 * the front or a sweep removes them. Both takeDue and nextDue clear cancelled jobs off the front
 * first, so the front they look at is live unless it is cancelled in that moment.
 */
#include "base/JobSchedule.hpp"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Below this many jobs neither sweeping nor shrinking is worth its while.
constexpr std::size_t kSmallSchedule = 64;

}  // namespace

JobSchedule::Nanos JobSchedule::toNanos(double seconds)
{
    return std::llround(seconds * 1e9);
}

void JobSchedule::add(Nanos due, Job job, Cancellable handle, const void* target)
{
    // Waiting for the size to double spreads the cost of a sweep over many adds: after a sweep
    // that leaves 100 jobs, the next comes at 200.
    if (heap_.size() >= kSmallSchedule && heap_.size() >= 2 * sweptSize_) sweep();
    heap_.push_back(Entry{due, nextOrder_++, std::move(job), std::move(handle), target});
    std::push_heap(heap_.begin(), heap_.end(), Later{});
}

void JobSchedule::sweep()
{
    std::erase_if(heap_, [](const Entry& entry) { return entry.handle.cancelled(); });
    // Erasing from the middle breaks the heap order, so it is rebuilt.
    std::make_heap(heap_.begin(), heap_.end(), Later{});
    sweptSize_ = heap_.size();
    shrink();
}

void JobSchedule::shrink()
{
    // With room for 1024 jobs, storage is given back once fewer than 256 remain.
    if (heap_.capacity() > kSmallSchedule && heap_.size() < heap_.capacity() / 4) heap_.shrink_to_fit();
}

void JobSchedule::dropCancelled()
{
    while (!heap_.empty() && heap_.front().handle.cancelled()) {
        std::pop_heap(heap_.begin(), heap_.end(), Later{});
        heap_.pop_back();
    }
    sweptSize_ = std::min(sweptSize_, heap_.size());
}

std::optional<JobSchedule::Entry> JobSchedule::takeDue(Nanos now)
{
    dropCancelled();
    if (heap_.empty() || heap_.front().due > now) return std::nullopt;
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    Entry entry = std::move(heap_.back());
    heap_.pop_back();
    // Lowering the mark as jobs leave brings the next sweep forward: drained from 1000 to 50, the
    // schedule sweeps at 100, not 2000.
    sweptSize_ = std::min(sweptSize_, heap_.size());
    shrink();
    return entry;
}

std::optional<JobSchedule::Nanos> JobSchedule::nextDue()
{
    dropCancelled();
    if (heap_.empty()) return std::nullopt;
    return heap_.front().due;
}

void JobSchedule::clear()
{
    heap_ = {};
    sweptSize_ = 0;
}

}  // namespace quarn
