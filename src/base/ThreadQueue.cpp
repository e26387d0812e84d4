/*
 * Runs jobs on a thread of its own. Posting adds to a schedule under the state's mutex and wakes
 * the thread, which takes due jobs one by one, runs them with the mutex free and otherwise sleeps
 * until the next is due. The state is shared between the queue and its thread, so the loop can
 * still finish when the queue object has gone.
 */
#include "base/ThreadQueue.hpp"

#include "base/Clock.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace quarn {

ThreadQueue::ThreadQueue(std::string label, std::string threadName) : label_(std::move(label))
{
    if (threadName.empty()) threadName = label_;
    // Setting a thread name fails when it is too long, so it is cut first.
    threadName.resize(std::min(threadName.size(), kMaxThreadName));
    thread_ = std::thread(run, state_, std::move(threadName));
}

ThreadQueue::~ThreadQueue()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->schedule.clear();
    }
    state_->wake.notify_all();
    // A job may destroy its own queue; a thread cannot join itself, so it is detached and leaves
    // its loop once that job returns.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void ThreadQueue::async(Job job)
{
    // Woken under the lock: once it is released the job may run and destroy this queue, so
    // nothing of `this` may be touched after it.
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->schedule.add(JobSchedule::toNanos(Clock::system().uptime()), std::move(job));
    state_->wake.notify_all();
}

Cancellable ThreadQueue::asyncAfter(double seconds, Job job)
{
    Cancellable handle = Cancellable::make();
    std::lock_guard lock(state_->mutex);  // woken under the lock, as in `async`
    if (state_->stopping) return handle;
    state_->schedule.add(JobSchedule::toNanos(Clock::system().uptime() + seconds), std::move(job), handle);
    state_->wake.notify_all();
    return handle;
}

bool ThreadQueue::isCurrent() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

// Waits for a marker job to run. It must not be called from this queue's own thread, which would
// wait for itself, and timers due later are not waited for.
void ThreadQueue::drain()
{
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        // Signalled under the lock, because `drain` may return and destroy these locals once it is
        // released.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void ThreadQueue::run(std::shared_ptr<State> state, std::string threadName)
{
    pthread_setname_np(pthread_self(), threadName.c_str());
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        auto entry = state->schedule.takeDue(JobSchedule::toNanos(Clock::system().uptime()));
        if (entry) {
            lock.unlock();
            entry->job();
            entry.reset();  // the job's captures go before the lock is taken again
            lock.lock();
            continue;
        }
        auto next = state->schedule.nextDue();
        if (next) {
            double wait = static_cast<double>(*next) / 1e9 - Clock::system().uptime();
            // A job due at 12.5 s seen at 12.2 s gives a wait of 0.3 s; one already overdue gives
            // zero. Waking early is harmless, as the loop looks at the schedule again.
            state->wake.wait_for(lock, std::chrono::duration<double>(wait > 0 ? wait : 0));
        } else {
            state->wake.wait(lock);
        }
    }
}

}  // namespace quarn
