#pragma once

#include "base/SerialQueue.hpp"
#include "transport/link/Ed25519Key.hpp"
#include "transport/link/SecureLink.hpp"
#include "transport/net/IoReactor.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::testing {

// The phone's end of the secure link over real TCP: a client-role link with the phone's own
// identity key, recording what it hears. Everything but `send` runs on `queue`, or before
// `connect`.
class PhoneClient {
public:
    explicit PhoneClient(SerialQueue& queue, Ed25519PrivateKey identity = Ed25519PrivateKey());
    PhoneClient(const PhoneClient&) = delete;
    PhoneClient& operator=(const PhoneClient&) = delete;

    // Connects to `host:port`, watched by `reactor`, and starts the handshake.
    void connect(IoReactor& reactor, const std::string& host, std::uint16_t port);
    // Starts the handshake on a connection made elsewhere (an in-memory one), not yet started.
    void start(std::shared_ptr<Connection> connection);

    // Any thread; dropped until the handshake has finished.
    void send(std::span<const std::uint8_t> message, Connection::SendCompletion completion = nullptr);

    // Ends the link as the phone's user would, by closing the connection.
    void close();

    const Ed25519PrivateKey& identity() const { return identity_; }
    const std::shared_ptr<SecureLink>& link() const { return link_; }

    // Whether received messages are kept in `messages`; a long-running simulator only looks at
    // each one through `onMessage`.
    bool keepMessages = true;

    // What the link reported so far.
    std::optional<SecureResult> secured;
    std::vector<Bytes> messages;
    bool ended = false;
    std::optional<LinkError> endError;

    // Called after each message is recorded (or, without `keepMessages`, instead).
    std::function<void(const Bytes& message)> onMessage;
    // Called once the handshake has finished, and once the link has ended.
    std::function<void(const SecureResult& result)> onSecured;
    std::function<void(const std::optional<LinkError>& error)> onEnded;

private:
    SerialQueue& queue_;
    Ed25519PrivateKey identity_;
    std::shared_ptr<SecureLink> link_;
};

}  // namespace quarn::testing
