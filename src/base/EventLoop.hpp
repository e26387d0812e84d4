#pragma once

#include "base/JobSchedule.hpp"
#include "base/MainQueue.hpp"
#include "base/ReadWatchSet.hpp"

#include <atomic>
#include <mutex>
#include <thread>

namespace quarn {

// A poll-based main queue owned by the caller: `run()` serves jobs, timers and read watches on
// the calling thread until `stop()`. Jobs may be posted from any thread; a wake-up descriptor
// interrupts the wait.
class EventLoop final : public MainQueue {
public:
    explicit EventLoop(std::string label = "main");
    ~EventLoop() override;

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    const std::string& label() const override { return label_; }
    void async(Job job) override;
    Cancellable asyncAfter(double seconds, Job job) override;
    bool isCurrent() const override;
    Cancellable watchReadable(int fd, Job onReadable) override;

    void run();
    void stop();  // any thread; `run()` returns after the job in progress

private:
    void wake();
    void runDueJobs();

    std::string label_;
    int wakeFd_;
    std::mutex mutex_;
    JobSchedule schedule_;
    ReadWatchSet watches_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::thread::id> runner_{};
};

}  // namespace quarn
