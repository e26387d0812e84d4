#pragma once

#include "base/MainQueue.hpp"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace quarn {

// The application's main queue on Qt's event loop: jobs are queued calls on the main thread,
// delayed jobs are precise single-shot timers, and read watches are socket notifiers. Create it
// on the main thread once the application object exists; jobs still queued when it is destroyed
// never run. `async`, `asyncAfter` and `watchReadable` may be called from any thread.
class QtMainQueue final : public MainQueue {
public:
    explicit QtMainQueue(std::string label = "main");
    ~QtMainQueue() override;

    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    const std::string& label() const override { return label_; }
    void async(Job job) override;
    Cancellable asyncAfter(double seconds, Job job) override;
    bool isCurrent() const override;
    Cancellable watchReadable(int fd, Job onReadable) override;

private:
    // Runs on the main thread: `job` now, or posted there first.
    void onMain(Job job);
    void runJob(const Job& job);
    // Drops the notifiers of cancelled watches before their descriptors can be closed and
    // reused: after every job, and before the loop waits.
    void sweepWatches();

    struct Watch {
        Cancellable handle;
        QSocketNotifier* notifier;
    };

    std::string label_;
    std::unique_ptr<QObject> context_;
    std::vector<Watch> watches_;  // main thread only
};

}  // namespace quarn
