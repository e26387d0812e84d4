#pragma once

#include <atomic>
#include <memory>

namespace quarn {

// A handle to a scheduled job, timer or watch. Cancelling is idempotent and may be done
// from any thread; a job cancelled before it runs never runs. An empty handle does nothing.
class Cancellable {
public:
    Cancellable() = default;

    static Cancellable make() { return Cancellable(std::make_shared<std::atomic<bool>>(false)); }

    void cancel() const
    {
        if (flag_) flag_->store(true);
    }

    bool cancelled() const { return flag_ && flag_->load(); }
    bool empty() const { return !flag_; }

private:
    explicit Cancellable(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}

    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace quarn
