#pragma once

#include "base/JobSchedule.hpp"
#include "base/SerialQueue.hpp"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace quarn {

// A serial queue on a thread of its own, timed by the monotonic clock. Destroying it
// discards jobs that have not started and waits for the running one; destroyed by one of its
// own jobs, it lets that job finish and the thread end by itself.
class ThreadQueue final : public SerialQueue {
public:
    // Linux keeps at most this many characters of a thread's name (ps, top, debuggers show it).
    static constexpr std::size_t kMaxThreadName = 15;

    // `label` names the queue; `threadName` (kMaxThreadName characters at most) names its
    // thread for the system's tools. Without one the thread takes the label's first characters.
    explicit ThreadQueue(std::string label, std::string threadName = {});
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
    // Shared with the thread, so that it outlives the queue when the queue is destroyed from
    // one of its own jobs.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        JobSchedule schedule;
        bool stopping = false;
    };
    static void run(std::shared_ptr<State> state, std::string threadName);

    std::string label_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

}  // namespace quarn
