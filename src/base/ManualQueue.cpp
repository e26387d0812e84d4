/*
 * Runs jobs for several queues on one virtual clock, in the thread that drives it. Every queue
 * made here posts into the same schedule, and each entry carries its queue as a target so that the
 * running one can be told apart. The mutex guards the schedule, the clock and the running mark,
 * and it is released while a job runs. An eventfd wakes a driver that is blocked waiting for
 * descriptors when another thread posts.
 */
#include "base/ManualQueue.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace quarn {

// A further queue that has no schedule of its own: it posts to the owner with itself as target. It
// holds a plain reference, so the owner must outlive it.
class ManualQueue::View final : public SerialQueue {
public:
    View(ManualQueue& owner, std::string label) : owner_(owner), label_(std::move(label)) {}

    const std::string& label() const override { return label_; }
    void async(Job job) override { owner_.post(owner_.nowNanos(), std::move(job), {}, this); }
    Cancellable asyncAfter(double seconds, Job job) override
    {
        Cancellable handle = Cancellable::make();
        owner_.post(owner_.nowNanos() + JobSchedule::toNanos(seconds), std::move(job), handle, this);
        return handle;
    }
    bool isCurrent() const override
    {
        std::lock_guard lock(owner_.mutex_);
        return owner_.running_ == this;
    }

private:
    ManualQueue& owner_;
    std::string label_;
};

ManualQueue::ManualQueue(std::string label) : label_(std::move(label)), wallStart_(std::chrono::system_clock::now())
{
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
}

ManualQueue::~ManualQueue()
{
    ::close(wakeFd_);
}

void ManualQueue::post(JobSchedule::Nanos due, Job job, Cancellable handle, const void* target)
{
    {
        std::lock_guard lock(mutex_);
        schedule_.add(due, std::move(job), std::move(handle), target);
    }
    // Makes the eventfd readable, which ends a poll in progress in `serveReadable`.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void ManualQueue::async(Job job)
{
    post(nowNanos(), std::move(job), {}, this);
}

Cancellable ManualQueue::asyncAfter(double seconds, Job job)
{
    Cancellable handle = Cancellable::make();
    post(nowNanos() + JobSchedule::toNanos(seconds), std::move(job), handle, this);
    return handle;
}

bool ManualQueue::isCurrent() const
{
    std::lock_guard lock(mutex_);
    return running_ == this;
}

Cancellable ManualQueue::watchReadable(int fd, Job onReadable)
{
    return watches_.add(fd, std::move(onReadable));
}

JobSchedule::Nanos ManualQueue::nowNanos() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

double ManualQueue::uptime() const
{
    return static_cast<double>(nowNanos()) / 1e9;
}

Clock::WallTime ManualQueue::wallTime() const
{
    std::lock_guard lock(mutex_);
    return wallStart_ +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(now_ - kStart));
}

void ManualQueue::setWallTime(WallTime now)
{
    std::lock_guard lock(mutex_);
    // Solves `wallTime` for its start, so that it returns `now` at this moment. With 8 s of
    // virtual time elapsed, setting 12:00:08 stores 12:00:00.
    wallStart_ =
        now - std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(now_ - kStart));
}

std::unique_ptr<SerialQueue> ManualQueue::makeQueue(std::string label)
{
    return std::make_unique<View>(*this, std::move(label));
}

bool ManualQueue::runOneDue(JobSchedule::Nanos now)
{
    std::optional<JobSchedule::Entry> entry;
    {
        std::lock_guard lock(mutex_);
        entry = schedule_.takeDue(now);
        if (!entry) return false;
        // The clock moves up to the job's due time but never back: a job due at 5 s that is taken
        // when the clock reads 7 s runs at 7 s.
        if (entry->due > now_) now_ = entry->due;
        running_ = entry->target;
    }
    // Called without the lock, because the job may post or ask `isCurrent`, and both take this
    // mutex.
    entry->job();
    std::lock_guard lock(mutex_);
    running_ = nullptr;
    return true;
}

int ManualQueue::serveReadable(int timeoutMs)
{
    auto ready = watches_.wait(timeoutMs, wakeFd_);
    // Reading resets the counter however many posts raised it; left unread, it would make each
    // later poll return at once.
    if (ready.extraReadable) {
        std::uint64_t count;
        [[maybe_unused]] auto got = ::read(wakeFd_, &count, sizeof count);
    }
    for (auto& job : ready.jobs) {
        {
            std::lock_guard lock(mutex_);
            running_ = this;
        }
        job();
        std::lock_guard lock(mutex_);
        running_ = nullptr;
    }
    return static_cast<int>(ready.jobs.size());
}

int ManualQueue::runUntilIdle()
{
    int ran = 0;
    for (;;) {
        while (runOneDue(nowNanos())) ++ran;
        int served = serveReadable(0);
        if (served == 0) {
            // Another thread may have posted after the last due job ran, and its wake-up was just
            // consumed above. The schedule is therefore checked again before the loop gives up.
            std::lock_guard lock(mutex_);
            auto next = schedule_.nextDue();
            if (!next || *next > now_) break;
        }
        ran += served;
    }
    return ran;
}

void ManualQueue::advance(double seconds)
{
    JobSchedule::Nanos target;
    {
        std::lock_guard lock(mutex_);
        // The end time is fixed before any job runs, so timers set by those jobs count only if
        // they fall due by then.
        target = now_ + JobSchedule::toNanos(seconds);
    }
    runUntilIdle();
    while (runOneDue(target)) runUntilIdle();
    {
        std::lock_guard lock(mutex_);
        // The last job may have been due earlier, or there may have been none, so the clock still
        // has to cover the remaining time.
        now_ = target;
    }
    runUntilIdle();
}

bool ManualQueue::pumpIo(double maxWaitSeconds)
{
    int ran = serveReadable(static_cast<int>(std::lround(maxWaitSeconds * 1000.0)));
    // A post only wakes the wait above and is not counted there; its job runs and is counted here.
    return ran + runUntilIdle() > 0;
}

}  // namespace quarn
