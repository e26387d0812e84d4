/*
 * Keeps helper threads asleep on a condition variable until run() publishes a piece of work.
 * Helpers and caller then draw part numbers from one shared counter, so a thread with quick parts
 * simply takes more. All run state is guarded by the mutex, which is released only around the work
 * itself.
 */
#include "base/ForkJoin.hpp"

#include <pthread.h>

namespace quarn {

ForkJoin::ForkJoin(std::size_t helpers, const std::string& threadName)
{
    for (std::size_t i = 0; i < helpers; ++i) {
        helpers_.emplace_back([this, threadName] {
            pthread_setname_np(pthread_self(), threadName.c_str());
            help();
        });
    }
}

ForkJoin::~ForkJoin()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void ForkJoin::takeParts(std::unique_lock<std::mutex>& lock)
{
    while (work_ && next_ < parts_) {
        const std::size_t part = next_++;
        const std::function<void(std::size_t)>& work = *work_;
        lock.unlock();
        work(part);
        lock.lock();
        if (++done_ == parts_) finished_.notify_all();
    }
}

void ForkJoin::help()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The condition is checked before sleeping, so a helper that missed the notification still
        // joins a run with parts left.
        started_.wait(lock, [this] { return stopping_ || (work_ && next_ < parts_); });
        if (stopping_) return;
        takeParts(lock);
    }
}

void ForkJoin::run(std::size_t parts, const std::function<void(std::size_t part)>& work)
{
    if (parts == 0) return;
    std::unique_lock lock(mutex_);
    work_ = &work;
    parts_ = parts;
    next_ = 0;
    done_ = 0;
    // A single part is done by the caller, so waking helpers would gain nothing.
    if (parts > 1) started_.notify_all();
    takeParts(lock);
    // Helpers may still be inside their last parts, and `work` is only borrowed from the caller,
    // so returning earlier could leave them with a dangling reference.
    finished_.wait(lock, [this] { return done_ == parts_; });
    work_ = nullptr;
}

}  // namespace quarn
