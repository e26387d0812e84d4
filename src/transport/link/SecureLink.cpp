/*
 * Carries messages over a connection, first through the handshake and then as sealed records.
 * start sets up the state handler, the first read and the timeout; received passes each whole
 * record to handle, which takes the role's next handshake step until finish installs the ciphers,
 * and afterwards opens records for the data handler. Connection errors, protocol errors and the
 * timeout lead to end, which acts once.
 */
#include "transport/link/SecureLink.hpp"

#include "base/Call.hpp"
#include "transport/link/SecureWire.hpp"

#include <cerrno>

namespace quarn {

// Defined only here, so code elsewhere cannot create one and has to go through make, while
// make_shared can still call the constructor.
struct SecureLink::Private {};

std::shared_ptr<SecureLink> SecureLink::make(std::shared_ptr<Connection> connection, Role role, SerialQueue& queue,
                                             Ed25519PrivateKey identity, Handlers handlers)
{
    return std::make_shared<SecureLink>(Private{}, std::move(connection), role, queue, std::move(identity),
                                        std::move(handlers));
}

SecureLink::SecureLink(Private, std::shared_ptr<Connection> connection, Role role, SerialQueue& queue,
                       Ed25519PrivateKey identity, Handlers handlers)
    : connection_(std::move(connection)),
      role_(role),
      queue_(queue),
      identity_(std::move(identity)),
      handlers_(std::move(handlers))
{}

SecureLink::~SecureLink()
{
    handshakeTimer_.cancel();
}

void SecureLink::start()
{
    // The link owns the connection, so a strong reference in the connection's handler would keep
    // both alive in a cycle.
    std::weak_ptr<SecureLink> weak = weak_from_this();
    connection_->setStateHandler([weak](Connection::State state, const std::optional<ConnectionError>& error) {
        if (auto self = weak.lock()) self->stateChanged(state, error);
    });
    if (role_ == Role::server) {
        // Made before the first read, so an arriving m1 finds it ready.
        try {
            server_.emplace(identity_);
        } catch (const CryptoError& e) {
            end(e);  // the system's random generator failed
            return;
        }
    }
    if (connection_->state() == Connection::State::setup) connection_->start(queue_);
    receive();
    handshakeTimer_ = queue_.asyncAfter(kHandshakeTimeoutSeconds, [weak] {
        auto self = weak.lock();
        if (self && !self->result_ && !self->ended_) self->end(SecureWireError(SecureWireError::timedOut));
    });
}

void SecureLink::stateChanged(Connection::State state, const std::optional<ConnectionError>& error)
{
    switch (state) {
    case Connection::State::waiting:
    // A waiting connection ends the link just as a failed one does. EIO fills in when no error
    // came with the state.
    case Connection::State::failed: end(error.value_or(ConnectionError(EIO))); break;
    case Connection::State::ready:
        // A repeated ready state must not begin a second handshake, so an existing client_ blocks
        // it.
        if (role_ == Role::client && !client_ && !ended_) {
            try {
                client_.emplace(identity_);
            } catch (const CryptoError& e) {
                end(e);
                return;
            }
            sendHandshake(client_->m1());
        }
        break;
    case Connection::State::cancelled: end(std::nullopt); break;
    case Connection::State::setup:
    case Connection::State::preparing: break;
    }
}

void SecureLink::receive()
{
    std::weak_ptr<SecureLink> weak = weak_from_this();
    connection_->receive(1, kMaxReceiveBytes,
                         [weak](Bytes content, bool isComplete, const std::optional<ConnectionError>& error) {
                             if (auto self = weak.lock()) self->received(content, isComplete, error);
                         });
}

void SecureLink::received(const Bytes& content, bool isComplete, const std::optional<ConnectionError>& error)
{
    if (ended_) return;
    if (!content.empty()) heardFrom_ = true;
    reader_.append(content);
    // One read may hold several records or only part of one. The end of the stream and errors are
    // looked at only once no complete record is left, so messages that arrived together with the
    // close are still delivered.
    for (;;) {
        std::optional<Bytes> record;
        try {
            record = reader_.next();
            if (record) handle(std::move(*record));
        } catch (const SecureWireError& e) {
            end(e);
            return;
        } catch (const CryptoError& e) {
            end(e);
            return;
        }
        // The link may have ended while handle ran its handlers; then neither further records nor
        // another read may follow.
        if (ended_) return;
        if (record) continue;
        if (isComplete) {
            end(error ? std::optional<LinkError>(*error) : std::nullopt);
        } else if (error) {
            end(*error);
        } else {
            receive();
        }
        return;
    }
}

void SecureLink::handle(Bytes record)
{
    // receiver_ exists from finish onwards, so the first record after the handshake is already
    // taken as sealed.
    if (receiver_) {
        Bytes message = receiver_->open(record);
        call(handlers_.data, std::move(message));
        return;
    }
    if (role_ == Role::server) {
        if (!server_) throw SecureWireError(SecureWireError::malformed);
        if (!sentM2_) {
            Bytes m2 = server_->receiveM1(record);
            sentM2_ = true;
            sendHandshake(m2);
        } else {
            finish(server_->receiveM3(record));
        }
        return;
    }
    // client_ is made when the connection is ready, just before m1 goes out; a record that comes
    // earlier answers nothing.
    if (!client_) throw SecureWireError(SecureWireError::malformed);
    auto reply = client_->receive(record);
    // m3 goes out before finish creates sender_, so no sealed record can overtake it and be taken
    // for m3 by the server.
    sendHandshake(reply.m3);
    finish(std::move(reply.result));
}

void SecureLink::sendHandshake(const Bytes& message)
{
    connection_->send(SecureWire::record(message), nullptr);
}

void SecureLink::finish(SecureResult result)
{
    receiver_.emplace(result.receiveKey);
    {
        std::lock_guard lock(sendLock_);
        sender_.emplace(result.sendKey);
    }
    // The handshake's small limit holds up to here; the next header is the first one measured
    // against the secured limit.
    reader_.limit = securedLimit_;
    handshakeTimer_.cancel();
    // Set before the secure handler runs, so progress already answers secured inside it.
    result_ = std::move(result);
    client_.reset();
    server_.reset();
    call(handlers_.secure, *result_);
}

SecureLink::Progress SecureLink::progress() const
{
    if (result_) return Progress::secured;
    if (sentM2_) return Progress::answered;
    // Bytes that wait in the system count: a busy queue may not have read them yet.
    return heardFrom_ || connection_->inputWaiting() ? Progress::started : Progress::silent;
}

void SecureLink::setSecuredRecordLimit(std::int64_t bytes)
{
    securedLimit_ = bytes;
    if (result_) reader_.limit = bytes;
}

void SecureLink::send(std::span<const std::uint8_t> message, Connection::SendCompletion completion)
{
    // Held across both sealing and handing over, so records reach the connection in counter order.
    // If records 5 and 6 changed places, the peer would try 6 with nonce 5 and fail.
    std::lock_guard lock(sendLock_);
    if (!sender_) return;
    Bytes record;
    try {
        record = sender_->sealRecord(message);
    } catch (const CryptoError&) {
        return;
    }
    connection_->send(std::move(record), std::move(completion));
}

void SecureLink::end(const std::optional<LinkError>& error)
{
    if (ended_) return;
    // Set before the cancel below, whose cancelled state comes back through stateChanged into this
    // method.
    ended_ = true;
    handshakeTimer_.cancel();
    connection_->cancel();
    // Moved out first, so the link keeps no handlers after its end and the one being called stays
    // alive in this local.
    const Handlers handlers = std::exchange(handlers_, {});
    call(handlers.end, error);
}

}  // namespace quarn
