/*
 * Wraps the completion of every send so that, once the inner connection reports the result, it
 * either runs straight away or joins a queue. While holding is on, each result waits there with
 * its completion until a test releases it. The mutex guards the flag and the queue.
 */
#include "support/HeldSendConnection.hpp"

namespace quarn::testing {

// Turning holding off leaves the queued completions waiting; only release runs them.
void HeldSendConnection::hold(bool holding)
{
    std::lock_guard lock(mutex_);
    holding_ = holding;
}

std::size_t HeldSendConnection::held() const
{
    std::lock_guard lock(mutex_);
    return held_.size();
}

void HeldSendConnection::release(std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        Held next;
        {
            std::lock_guard lock(mutex_);
            if (held_.empty()) return;
            next = std::move(held_.front());
            held_.pop_front();
        }
        // Runs outside the lock, so a completion may itself send or call hold without deadlocking.
        if (next.completion) next.completion(next.error);
    }
}

void HeldSendConnection::send(Bytes content, SendCompletion completion)
{
    if (onSend) onSend(completion != nullptr);
    inner_->send(std::move(content), [weak = weak_from_this(),
                                      completion = std::move(completion)](const std::optional<ConnectionError>& error) {
        auto self = weak.lock();
        if (self && self->onWritten) self->onWritten(error);
        if (self) {
            std::lock_guard lock(self->mutex_);
            if (self->holding_) {
                self->held_.push_back({error, completion});
                return;
            }
        }
        if (completion) completion(error);
    });
}

}  // namespace quarn::testing
