/*
 * Runs timed jobs and descriptor callbacks on the thread that calls run(). Other threads put jobs
 * into the schedule under the mutex, then write to an eventfd so that a waiting loop looks again.
 * Each round runs the due jobs, works out how long it may sleep, waits on the watches and the
 * eventfd together, and then runs the callbacks that became ready.
 */
#include "base/EventLoop.hpp"

#include "base/Clock.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace quarn {

EventLoop::EventLoop(std::string label) : label_(std::move(label))
{
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
}

EventLoop::~EventLoop()
{
    ::close(wakeFd_);
}

void EventLoop::wake()
{
    std::uint64_t one = 1;
    // The result can be ignored: a non-blocking write fails for lack of room only when the counter
    // is nearly full, and then the descriptor is readable already.
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void EventLoop::async(Job job)
{
    {
        std::lock_guard lock(mutex_);
        // Due at once; jobs with the same time keep their posting order through the schedule's
        // counter.
        schedule_.add(JobSchedule::toNanos(Clock::system().uptime()), std::move(job));
    }
    wake();
}

Cancellable EventLoop::asyncAfter(double seconds, Job job)
{
    Cancellable handle = Cancellable::make();
    {
        std::lock_guard lock(mutex_);
        schedule_.add(JobSchedule::toNanos(Clock::system().uptime() + seconds), std::move(job), handle);
    }
    wake();
    return handle;
}

bool EventLoop::isCurrent() const
{
    return runner_.load() == std::this_thread::get_id();
}

Cancellable EventLoop::watchReadable(int fd, Job onReadable)
{
    Cancellable handle = watches_.add(fd, std::move(onReadable));
    wake();
    return handle;
}

void EventLoop::stop()
{
    stopRequested_ = true;
    wake();
}

void EventLoop::runDueJobs()
{
    for (;;) {
        std::optional<JobSchedule::Entry> entry;
        {
            std::lock_guard lock(mutex_);
            entry = schedule_.takeDue(JobSchedule::toNanos(Clock::system().uptime()));
        }
        if (!entry || stopRequested_) return;
        // The lock is released by now, so a job may itself call async or asyncAfter without
        // deadlock.
        entry->job();
    }
}

void EventLoop::run()
{
    runner_ = std::this_thread::get_id();
    stopRequested_ = false;
    while (!stopRequested_) {
        runDueJobs();
        if (stopRequested_) break;

        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (auto next = schedule_.nextDue()) {
                double wait = static_cast<double>(*next) / 1e9 - Clock::system().uptime();
                // Rounded up, since 0.4 ms cut down to 0 would make the loop spin until the job is
                // due.
                timeoutMs = wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000.0));
            }
        }
        auto ready = watches_.wait(timeoutMs, wakeFd_);
        if (ready.extraReadable) {
            std::uint64_t count;
            // One read resets the counter however many wakes were added; left unread, it would end
            // every later wait immediately.
            [[maybe_unused]] auto got = ::read(wakeFd_, &count, sizeof count);
        }
        for (auto& job : ready.jobs) {
            if (stopRequested_) break;
            job();
        }
    }
    runner_ = std::thread::id{};
}

}  // namespace quarn
