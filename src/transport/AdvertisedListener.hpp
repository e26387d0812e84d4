#pragma once

#include "base/LockedFunction.hpp"
#include "base/SerialQueue.hpp"
#include "model/ConnectionLog.hpp"
#include "platform/ServiceAdvertiser.hpp"
#include "transport/net/Connection.hpp"
#include "transport/net/Listener.hpp"
#include "transport/net/TcpOptions.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

// A listener kept open and advertised, so that phones find it. It hands every accepted
// connection to its owner through `onConnection`. A listener that fails, or cannot be had on any
// port, is tried again 2 s later, as often as needed; a shortage of descriptors only pauses
// accepting (see `Listener`) and keeps the listener and its advertisement.
//
// Everything runs on `queue`: the listener and every callback. `start` and `setCall` hop there
// and return at once; they may be called from any thread, as may `port`. The callback fields may
// be replaced from any thread while the queue calls them.
class AdvertisedListener final : public std::enable_shared_from_this<AdvertisedListener> {
public:
    struct Config {
        // Tried first; a port of the system's choice when it cannot be had.
        std::uint16_t port = Listener::kAnyPort;
        // Numeric address to listen on; empty for every interface.
        std::string host;
        // What every accepted connection carries.
        TcpOptions tcp;
        // The service type advertised, and the record advertised with it (`setCall` adds "call").
        std::string serviceType;
        ServiceAdvertiser::TxtRecord record;
    };

    // `queue` runs everything; it, `reactor`, which watches the listener and its connections,
    // and `log`, which hears when it listens, fails or calls, must outlive the listener.
    // `advertiser` none: the listener is not advertised.
    static std::shared_ptr<AdvertisedListener> make(std::shared_ptr<SerialQueue> queue, IoReactor& reactor,
                                                    Config config, std::shared_ptr<ServiceAdvertiser> advertiser,
                                                    ConnectionLog& log);

    // A connection the listener has accepted, in the `setup` state: the owner's to start or cancel.
    LockedFunction<void(std::shared_ptr<Connection>)> onConnection;
    // The listener is ready on this port, and advertised.
    LockedFunction<void(std::uint16_t)> onReady;
    // The listener has failed and is withdrawn (it is started afresh 2 s later).
    LockedFunction<void(const ConnectionError&)> onFailure;

    // Opens the listener and advertises it, on `queue`.
    void start();

    // Sets or clears the call token advertised under "call".
    void setCall(std::optional<std::string> call);

    // The port the listener is ready on, none while there is no ready listener. Any thread.
    std::optional<std::uint16_t> port() const;

    AdvertisedListener(std::shared_ptr<SerialQueue> queue, IoReactor& reactor, Config config,
                       std::shared_ptr<ServiceAdvertiser> advertiser, ConnectionLog& log);
    ~AdvertisedListener();

private:
    void open();
    void retry(const std::shared_ptr<Listener>& failed);
    void changed(const std::shared_ptr<Listener>& listener, Listener::State state,
                 const std::optional<ConnectionError>& error);
    ServiceAdvertiser::TxtRecord txt() const;

    std::shared_ptr<SerialQueue> queue_;
    IoReactor& reactor_;
    const Config config_;
    const std::shared_ptr<ServiceAdvertiser> advertiser_;
    ConnectionLog& log_;
    std::shared_ptr<Listener> listener_;
    // The ready listener's port, 0 while there is none; written on the queue, read anywhere.
    std::atomic<std::uint16_t> listeningPort_{0};
    std::optional<std::string> call_;
};

}  // namespace quarn
