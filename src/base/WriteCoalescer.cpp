/*
 * Spaces out writes with two flags: pending marks an unwritten change, busy marks a running chain
 * of queue jobs. A request starts the chain when none runs. The chain writes, waits the interval,
 * then goes round again or clears busy and ends.
 */
#include "base/WriteCoalescer.hpp"

namespace quarn {

WriteCoalescer::WriteCoalescer(std::shared_ptr<SerialQueue> queue, double intervalSeconds, std::function<void()> write)
    : state_(std::make_shared<State>())
{
    state_->queue = std::move(queue);
    state_->intervalSeconds = intervalSeconds;
    state_->write = std::move(write);
}

WriteCoalescer::~WriteCoalescer()
{
    // Must come before closed is set, since writePending writes nothing once it is.
    flush();
    std::lock_guard writing(state_->writing);
    state_->closed = true;
}

void WriteCoalescer::request()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->pending = true;
        if (state_->busy) return;
        state_->busy = true;
    }
    std::weak_ptr<State> weak = state_;
    state_->queue->async([weak] {
        if (auto state = weak.lock()) writeOnQueue(state);
    });
}

void WriteCoalescer::flush()
{
    writePending(*state_);
}

void WriteCoalescer::writeOnQueue(const std::shared_ptr<State>& state)
{
    writePending(*state);
    std::weak_ptr<State> weak = state;
    state->queue->asyncAfter(state->intervalSeconds, [weak] {
        auto state = weak.lock();
        if (!state) return;
        {
            std::lock_guard lock(state->mutex);
            // Tested and cleared under one lock, so a concurrent request is either seen here or
            // starts a new chain.
            if (!state->pending) {
                state->busy = false;
                return;
            }
        }
        writeOnQueue(state);
    });
}

void WriteCoalescer::writePending(State& state)
{
    std::lock_guard writing(state.writing);
    if (state.closed) return;
    {
        std::lock_guard lock(state.mutex);
        if (!state.pending) return;
        // Cleared before the write, so a request made during it gets another write.
        state.pending = false;
    }
    state.write();
}

}  // namespace quarn
