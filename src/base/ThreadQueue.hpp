#pragma once

#include "base/JobSchedule.hpp"
#include "base/SerialQueue.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quarn {

// A serial queue on a thread of its own, timed by the monotonic clock. Destroying it
// discards jobs that have not started and waits for the running one.
class ThreadQueue final : public SerialQueue {
public:
    explicit ThreadQueue(std::string label);
    ~ThreadQueue() override;

    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    const std::string& label() const override { return label_; }
    void async(Job job) override;
    Cancellable asyncAfter(double seconds, Job job) override;
    bool isCurrent() const override;

    // Blocks until every job queued before this call has run. Must not be called on this queue.
    void drain();

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    JobSchedule schedule_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quarn
