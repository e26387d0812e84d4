#pragma once

#include "base/Clock.hpp"
#include "base/JobSchedule.hpp"
#include "base/MainQueue.hpp"
#include "base/ReadWatchSet.hpp"

#include <memory>
#include <mutex>

namespace quarn {

// Virtual time for tests: a main queue and clock whose time moves only when the test says
// so. `advance(8.0)` runs every job and timer falling due within those 8 s in time order,
// with the clock set to each one's due time. Further serial queues can share the same
// clock (`makeQueue`) so that several components' timers interleave correctly.
// Jobs run on the thread that calls `runUntilIdle`, `advance` or `pumpIo`; other threads may
// post at any time.
class ManualQueue final : public MainQueue, public Clock {
public:
    explicit ManualQueue(std::string label = "main");
    ~ManualQueue() override;

    ManualQueue(const ManualQueue&) = delete;
    ManualQueue& operator=(const ManualQueue&) = delete;

    // SerialQueue and MainQueue
    const std::string& label() const override { return label_; }
    void async(Job job) override;
    Cancellable asyncAfter(double seconds, Job job) override;
    bool isCurrent() const override;
    Cancellable watchReadable(int fd, Job onReadable) override;

    // Clock
    double uptime() const override;
    WallTime wallTime() const override;
    void setWallTime(WallTime now);

    std::unique_ptr<SerialQueue> makeQueue(std::string label);

    // Runs what is due now, including jobs those jobs queue, and serves watched descriptors
    // that are already readable. Returns the number of jobs run.
    int runUntilIdle();

    // Moves the clock forward by `seconds`, running everything that falls due on the way.
    void advance(double seconds);

    // Waits up to `maxWaitSeconds` of real time for a watched descriptor or a post from another
    // thread, then runs what is ready. Virtual time does not move. True when anything ran.
    bool pumpIo(double maxWaitSeconds);

private:
    class View;
    void post(JobSchedule::Nanos due, Job job, Cancellable handle, const void* target);
    bool runOneDue(JobSchedule::Nanos now);
    JobSchedule::Nanos nowNanos() const;
    int serveReadable(int timeoutMs);

    std::string label_;
    mutable std::mutex mutex_;
    JobSchedule schedule_;
    ReadWatchSet watches_;
    // Starts at an arbitrary uptime, far from zero so that "0" never looks special.
    static constexpr JobSchedule::Nanos kStart = 1000'000'000'000;
    JobSchedule::Nanos now_ = kStart;
    WallTime wallStart_;
    const void* running_ = nullptr;
    int wakeFd_;
};

}  // namespace quarn
