#include "model/LogCoalescer.hpp"

#include "model/ConnectionLog.hpp"

#include <algorithm>

namespace quarn {

struct LogCoalescer::State {
    State(SerialQueue& queue, std::function<std::string(std::size_t)> summary)
        : queue(queue), summary(std::move(summary))
    {
    }

    SerialQueue& queue;
    std::function<std::string(std::size_t)> summary;
    bool windowOpen = false;
    double window = kFirstWindowSeconds;
    std::size_t counted = 0;
    Cancellable timer;
};

LogCoalescer::LogCoalescer(SerialQueue& queue, std::function<std::string(std::size_t count)> summary)
    : state_(std::make_shared<State>(queue, std::move(summary)))
{
}

LogCoalescer::~LogCoalescer()
{
    state_->timer.cancel();
}

bool LogCoalescer::occurred()
{
    if (state_->windowOpen) {
        ++state_->counted;
        return false;
    }
    state_->windowOpen = true;
    state_->window = kFirstWindowSeconds;
    waitForWindowEnd(state_);
    return true;
}

void LogCoalescer::waitForWindowEnd(const std::shared_ptr<State>& state)
{
    state->timer = state->queue.asyncAfter(state->window, [weak = std::weak_ptr<State>(state)] {
        if (auto state = weak.lock()) windowEnded(state);
    });
}

void LogCoalescer::windowEnded(const std::shared_ptr<State>& state)
{
    if (state->counted == 0) {
        state->windowOpen = false;
        return;
    }
    ConnectionLog::note(state->summary(state->counted));
    state->counted = 0;
    state->window = std::min(2 * state->window, kLongestWindowSeconds);
    waitForWindowEnd(state);
}

}  // namespace quarn
