#pragma once

#include "base/SerialQueue.hpp"
#include "transport/net/Connection.hpp"
#include "transport/net/Lifecycle.hpp"
#include "transport/net/ReactorWatch.hpp"
#include "transport/net/TcpOptions.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quarn {

// A TCP listener that hands every accepted connection to its owner.
//
// Contract: `create` binds and listens at once and throws `ConnectionError` when it cannot
// (the port is taken, for one). Nothing is accepted until `start(queue)`; then the state handler
// and the new-connection handler run on `queue`, which must outlive the listener. States reported:
// `ready` once accepting, `failed` with an error when accepting breaks (the owner then cancels
// it), `cancelled` after `cancel()` as the last report. Running short of descriptors or memory
// is no failure: accepting pauses briefly and goes on. Each accepted connection carries the
// listener's TCP options, is in the `setup` state, and is the owner's to start or cancel.
// `cancel`, `state` and `port` may be called from any thread, the rest before `start` or on `queue`.
class Listener final : public std::enable_shared_from_this<Listener> {
public:
    enum class State { setup, ready, failed, cancelled };

    using StateHandler = std::function<void(State state, const std::optional<ConnectionError>& error)>;
    using NewConnectionHandler = std::function<void(std::shared_ptr<Connection> connection)>;

    static constexpr std::uint16_t kAnyPort = 0;

    // Listens on `port` (kAnyPort: one the system chooses) on every interface, IPv4 and IPv6,
    // or only on the numeric address `host` when one is given. `reactor` watches the listener and
    // the connections it accepts; it must outlive them.
    static std::shared_ptr<Listener> create(IoReactor& reactor, std::uint16_t port, TcpOptions options = {},
                                            const std::string& host = {});

    ~Listener();

    void setStateHandler(StateHandler handler);
    void setNewConnectionHandler(NewConnectionHandler handler);
    void start(SerialQueue& queue);
    void cancel();
    State state() const;

    // The port listened on; 0 once cancelled.
    std::uint16_t port() const;

    struct Private;
    Listener(Private, IoReactor& reactor, int fd, std::uint16_t port, TcpOptions options);

private:
    void begin();
    void accept();
    void pauseAccepting();
    void fail(int error);

    Lifecycle<State> life_;
    ReactorWatch socket_;  // used on the queue, or before start
    const std::uint16_t port_;
    const TcpOptions options_;
    std::mutex mutex_;
    NewConnectionHandler newConnectionHandler_;  // guarded by mutex_
};

}  // namespace quarn
