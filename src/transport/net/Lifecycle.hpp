#pragma once

#include "base/SerialQueue.hpp"
#include "transport/net/ConnectionError.hpp"

#include <functional>
#include <mutex>
#include <optional>

namespace quarn {

// The life that connections and listeners share: created in `setup`, started once on a queue,
// states reported to a handler there, cancelled once with `cancelled` as the last report.
// Every method may be called from any thread; the handler is called without the lock held.
template <typename State>
class Lifecycle {
public:
    using Handler = std::function<void(State state, const std::optional<ConnectionError>& error)>;

    void setHandler(Handler handler)
    {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    State state() const
    {
        std::lock_guard lock(mutex_);
        return state_;
    }

    SerialQueue* queue() const
    {
        std::lock_guard lock(mutex_);
        return queue_;
    }

    bool cancelRequested() const
    {
        std::lock_guard lock(mutex_);
        return cancelRequested_;
    }

    // Posts `begin` to `queue` unless already started or cancelled. `begin` holds its owner
    // weakly and checks `cancelRequested()` when it runs.
    void start(SerialQueue& queue, std::function<void()> begin)
    {
        {
            std::lock_guard lock(mutex_);
            if (queue_ || cancelRequested_) return;
            queue_ = &queue;
        }
        queue.async(std::move(begin));
    }

    // The first cancel of a started owner posts `finish` to its queue; of one never started it
    // marks it cancelled and runs `closeNow` here. Later cancels do nothing.
    void cancel(const std::function<void()>& closeNow, std::function<void()> finish)
    {
        {
            std::lock_guard lock(mutex_);
            if (cancelRequested_) return;
            cancelRequested_ = true;
            if (queue_) {
                queue_->async(std::move(finish));
                return;
            }
            state_ = State::cancelled;
        }
        closeNow();
    }

    void report(State state, const std::optional<ConnectionError>& error)
    {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            state_ = state;
            handler = handler_;
        }
        if (handler) handler(state, error);
    }

    // Reports `cancelled` and lets the handler go: nothing is reported after it.
    void reportCancelled()
    {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            state_ = State::cancelled;
            handler = std::move(handler_);
            handler_ = nullptr;
        }
        if (handler) handler(State::cancelled, std::nullopt);
    }

private:
    mutable std::mutex mutex_;
    SerialQueue* queue_ = nullptr;
    State state_ = State::setup;
    bool cancelRequested_ = false;
    Handler handler_;
};

}  // namespace quarn
