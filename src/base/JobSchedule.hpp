#pragma once

#include "base/Cancellable.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quarn {

// The pending jobs of one queue, ordered by due time and, among equal times, by the order
// they were added. Times are whole nanoseconds of uptime, so that repeated intervals add up
// exactly (ten 0.1 s ticks make one second). Not thread-safe: each queue guards its schedule with its own lock.
//
// A cancelled job is let go (and what it captured with it) once the schedule has grown to twice
// the fewest jobs it held since its last sweep, not only when its time comes: a connection that sets a
// timeout and goes at once, many times a second, must not keep its timeouts and their captures
// for the length of the timeout. The storage shrinks again as the schedule empties.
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
    void sweep();
    void shrink();

    // A heap under `Later`: the earliest job at the front.
    std::vector<Entry> heap_;
    std::uint64_t nextOrder_ = 0;
    // Jobs held after the last sweep, or fewer when as few were held since.
    std::size_t sweptSize_ = 0;
};

}  // namespace quarn
