#pragma once

#include "base/SerialQueue.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace quarn {

// Gathers requests to save something into few writes: the first request after a quiet interval
// is written at once on `queue`, and every request during the `intervalSeconds` that follow a
// write is gathered into one write at the interval's end. So a flood of changes costs at most one
// write per interval, and a lone change is saved without delay. `write` takes its own snapshot of
// what it saves, so the last change before a write is always in it.
//
// `request` and `flush` may be called from any thread; `write` runs on `queue` or, for `flush`,
// on the caller's thread, never twice at once. Destroying the coalescer flushes and waits for a
// write in progress; jobs still on the queue then do nothing.
class WriteCoalescer {
public:
    WriteCoalescer(std::shared_ptr<SerialQueue> queue, double intervalSeconds, std::function<void()> write);
    ~WriteCoalescer();

    WriteCoalescer(const WriteCoalescer&) = delete;
    WriteCoalescer& operator=(const WriteCoalescer&) = delete;

    // Something changed: it will be written.
    void request();

    // Writes a pending change now, on the caller's thread, after any write in progress.
    void flush();

private:
    // Shared with the queue's jobs, which may outlive the coalescer.
    struct State {
        std::shared_ptr<SerialQueue> queue;
        double intervalSeconds;
        std::function<void()> write;
        // Held across each write, so that writes never overlap and none starts after closing.
        std::mutex writing;
        bool closed = false;
        std::mutex mutex;
        bool pending = false;
        // A write is queued, or the interval after one has not ended.
        bool busy = false;
    };
    static void writeOnQueue(const std::shared_ptr<State>& state);
    static void writePending(State& state);

    std::shared_ptr<State> state_;
};

}  // namespace quarn
