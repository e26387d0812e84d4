/*
 * Runs the client role of a `SecureLink` and turns the link's callbacks into fields a test can
 * read, each set before the matching hook is called. `connect` only opens a TCP connection and
 * hands it to `start`, which builds the link and begins the handshake. Until then there is no
 * link, and `send` and `close` do nothing.
 */
#include "support/PhoneClient.hpp"

#include "transport/net/SocketConnection.hpp"

namespace quarn::testing {

PhoneClient::PhoneClient(SerialQueue& queue, Ed25519PrivateKey identity) : queue_(queue), identity_(std::move(identity))
{}

void PhoneClient::connect(IoReactor& reactor, const std::string& host, std::uint16_t port)
{
    start(SocketConnection::connect(reactor, host, port, TcpOptions{.noDelay = true}));
}

void PhoneClient::start(std::shared_ptr<Connection> connection)
{
    SecureLink::Handlers handlers;
    handlers.secure = [this](const SecureResult& result) {
        secured = result;
        if (onSecured) onSecured(result);
    };
    handlers.data = [this](Bytes message) {
        if (!keepMessages) {
            if (onMessage) onMessage(message);
            return;
        }
        messages.push_back(std::move(message));
        // The message has been moved from, so the hook gets the stored copy; that reference holds
        // only until `messages` next grows.
        if (onMessage) onMessage(messages.back());
    };
    handlers.end = [this](const std::optional<LinkError>& error) {
        ended = true;
        endError = error;
        if (onEnded) onEnded(error);
    };
    link_ = SecureLink::make(std::move(connection), SecureLink::Role::client, queue_, identity_, std::move(handlers));
    link_->start();
}

void PhoneClient::send(std::span<const std::uint8_t> message, Connection::SendCompletion completion)
{
    if (link_) link_->send(message, std::move(completion));
}

void PhoneClient::close()
{
    if (link_) link_->connection().cancel();
}

}  // namespace quarn::testing
