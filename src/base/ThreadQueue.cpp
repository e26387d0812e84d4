#include "base/ThreadQueue.hpp"

#include "base/Clock.hpp"

#include <pthread.h>

#include <chrono>

namespace quarn {

ThreadQueue::ThreadQueue(std::string label) : label_(std::move(label))
{
    thread_ = std::thread([this] { run(); });
}

ThreadQueue::~ThreadQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        schedule_.clear();
    }
    wake_.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void ThreadQueue::async(Job job)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        schedule_.add(JobSchedule::toNanos(Clock::system().uptime()), std::move(job));
    }
    wake_.notify_all();
}

Cancellable ThreadQueue::asyncAfter(double seconds, Job job)
{
    Cancellable handle = Cancellable::make();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return handle;
        schedule_.add(JobSchedule::toNanos(Clock::system().uptime() + seconds), std::move(job), handle);
    }
    wake_.notify_all();
    return handle;
}

bool ThreadQueue::isCurrent() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

void ThreadQueue::drain()
{
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void ThreadQueue::run()
{
    pthread_setname_np(pthread_self(), label_.substr(label_.size() > 15 ? label_.size() - 15 : 0).c_str());
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto entry = schedule_.takeDue(JobSchedule::toNanos(Clock::system().uptime()));
        if (entry) {
            lock.unlock();
            entry->job();
            lock.lock();
            continue;
        }
        auto next = schedule_.nextDue();
        if (next) {
            double wait = static_cast<double>(*next) / 1e9 - Clock::system().uptime();
            wake_.wait_for(lock, std::chrono::duration<double>(wait > 0 ? wait : 0));
        } else {
            wake_.wait(lock);
        }
    }
}

}  // namespace quarn
