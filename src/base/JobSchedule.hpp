#pragma once

#include "base/Cancellable.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

namespace quarn {

// The pending jobs of one queue, ordered by due time and, among equal times, by the order
// they were added. Times are whole nanoseconds of uptime, so that repeated intervals add up
// exactly (ten 0.1 s ticks make one second). Not thread-safe: each queue guards its schedule with its own lock.
class JobSchedule {
public:
    using Job = std::function<void()>;

    using Nanos = std::int64_t;
    static Nanos toNanos(double seconds);

    void add(Nanos due, Job job, Cancellable handle = {}, const void* target = nullptr);

    // Removes and returns the earliest job due at or before `now` that was not cancelled.
    struct Entry {
        Nanos due;
        std::uint64_t order;
        Job job;
        Cancellable handle;
        const void* target;  // which queue view the job belongs to (virtual time runs several)
    };
    std::optional<Entry> takeDue(Nanos now);

    // Due time of the earliest job still pending, cancelled ones skipped.
    std::optional<Nanos> nextDue();

    bool empty() { return !nextDue().has_value(); }
    void clear();

private:
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return a.due != b.due ? a.due > b.due : a.order > b.order;
        }
    };
    void dropCancelled();

    std::priority_queue<Entry, std::vector<Entry>, Later> heap_;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace quarn
