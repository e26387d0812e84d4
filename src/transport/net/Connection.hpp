#pragma once

#include "base/Bytes.hpp"
#include "base/SerialQueue.hpp"
#include "transport/net/ConnectionError.hpp"
#include "transport/net/Endpoint.hpp"

#include <cstddef>
#include <functional>
#include <optional>

namespace quarn {

// A bidirectional byte stream to one peer, reporting everything on the serial queue it was
// started on.
//
// Contract:
// - Created in the `setup` state; nothing happens until `start(queue)`. `start` is called once;
//   `queue` must outlive the connection.
// - The state handler, every receive completion and every send completion run on `queue`.
//   States reported: `preparing`, then `ready` (bytes can flow) or `failed` with an error;
//   `waiting` with an error where the path is unavailable; `cancelled` after `cancel()`, as
//   the last report. No handler or completion runs after `cancelled` except the completions
//   still pending at that moment, which then run once with the error ECANCELED.
// - `receive` asks for the next bytes of the stream: its completion runs once with between
//   `minimumIncompleteLength` and `maximumLength` bytes, or with fewer and `isComplete` set
//   when the peer has ended its stream (every later receive then reports complete with no bytes),
//   or with an error. Receives are served in the order asked; asking before `start` is allowed.
// - `send` hands over one complete message; its bytes follow those of earlier sends on the
//   stream, and its completion (which may be empty) runs once all of them have been handed to
//   the system, or with an error. `send`, `cancel`, `state` and `remoteEndpoint` may be called
//   from any thread; the rest only before `start` or on `queue`.
// - `inputWaiting` tells whether bytes of the peer have arrived that no receive has taken yet:
//   what the peer has sent, however busy the queue is.
class Connection {
public:
    enum class State { setup, preparing, waiting, ready, failed, cancelled };

    using StateHandler = std::function<void(State state, const std::optional<ConnectionError>& error)>;
    using ReceiveCompletion =
        std::function<void(Bytes content, bool isComplete, const std::optional<ConnectionError>& error)>;
    using SendCompletion = std::function<void(const std::optional<ConnectionError>& error)>;

    virtual ~Connection() = default;

    virtual void setStateHandler(StateHandler handler) = 0;
    virtual State state() const = 0;
    virtual void start(SerialQueue& queue) = 0;
    virtual void cancel() = 0;
    virtual void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                         ReceiveCompletion completion) = 0;
    virtual void send(Bytes content, SendCompletion completion) = 0;

    // The peer's address and port, when the stream runs over IP.
    virtual std::optional<Endpoint> remoteEndpoint() const = 0;

    virtual bool inputWaiting() const = 0;
};

}  // namespace quarn
