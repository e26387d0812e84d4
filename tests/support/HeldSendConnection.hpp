#pragma once

#include "transport/net/Connection.hpp"

#include <deque>
#include <memory>
#include <mutex>

namespace quarn::testing {

// A connection that passes everything to another one but can keep its send completions back,
// as a slow network would, until the test releases them. The bytes themselves still flow.
// `onWritten`, when set before start, is told of every send as its bytes have been written (on
// the connection's queue, whether or not its completion is then held); `onSend`, likewise, of
// every send as it is handed over (on the sender's thread), with whether it has a completion.
class HeldSendConnection final : public Connection, public std::enable_shared_from_this<HeldSendConnection> {
public:
    explicit HeldSendConnection(std::shared_ptr<Connection> inner) : inner_(std::move(inner)) {}

    std::function<void(const std::optional<ConnectionError>& error)> onWritten;
    std::function<void(bool hasCompletion)> onSend;

    // While holding, completions wait; releasing runs the oldest waiting ones, in order.
    void hold(bool holding);
    std::size_t held() const;
    void release(std::size_t count);

    void setStateHandler(StateHandler handler) override { inner_->setStateHandler(std::move(handler)); }
    State state() const override { return inner_->state(); }
    void start(SerialQueue& queue) override { inner_->start(queue); }
    void cancel() override { inner_->cancel(); }
    void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength, ReceiveCompletion completion) override
    {
        inner_->receive(minimumIncompleteLength, maximumLength, std::move(completion));
    }
    void send(Bytes content, SendCompletion completion) override;
    std::optional<Endpoint> remoteEndpoint() const override { return inner_->remoteEndpoint(); }
    bool inputWaiting() const override { return inner_->inputWaiting(); }

private:
    struct Held {
        std::optional<ConnectionError> error;
        SendCompletion completion;
    };

    std::shared_ptr<Connection> inner_;
    mutable std::mutex mutex_;
    bool holding_ = false;
    std::deque<Held> held_;
};

}  // namespace quarn::testing
