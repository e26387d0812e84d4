#pragma once

#include "base/Bytes.hpp"
#include "base/SerialQueue.hpp"
#include "transport/link/ClientHandshake.hpp"
#include "transport/link/Ed25519Key.hpp"
#include "transport/link/LinkError.hpp"
#include "transport/link/RecordCipher.hpp"
#include "transport/link/RecordReader.hpp"
#include "transport/link/SecureResult.hpp"
#include "transport/link/ServerHandshake.hpp"
#include "transport/net/Connection.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace quarn {

// An authenticated, encrypted channel of whole messages over one connection: runs the
// handshake in its role, then seals every message sent into one record and opens every record
// received into one message.
//
// What the owner can rely on (its `Handlers`): `secure` at most once and before any `data`;
// `data` once per record in the order received; `end` exactly once whatever ends the link (also
// the owner's own cancel of the connection), after which nothing more is called and the handlers
// are let go; all three on `queue`. A link the owner has released reports nothing more. A
// message sent before the handshake has finished is dropped and its completion never runs.
// Messages reach the connection in the order `send` was called, with nonces in the same order.
class SecureLink final : public std::enable_shared_from_this<SecureLink> {
public:
    enum class Role { client, server };

    static constexpr double kHandshakeTimeoutSeconds = 8.0;
    static constexpr std::size_t kMaxReceiveBytes = 1 << 20;

    // What the link tells its owner, each only when set.
    struct Handlers {
        // The handshake has finished.
        std::function<void(const SecureResult& result)> secure;
        // One message.
        std::function<void(Bytes message)> data;
        // The link has ended; none: the connection ended or was cancelled without an error.
        std::function<void(const std::optional<LinkError>& error)> end;
    };

    // `identity` signs this end's handshake message. `queue` must outlive the link. Nothing
    // happens on the connection until `start()`.
    static std::shared_ptr<SecureLink> make(std::shared_ptr<Connection> connection, Role role, SerialQueue& queue,
                                            Ed25519PrivateKey identity, Handlers handlers = {});
    ~SecureLink();

    // Called once, on `queue`.
    void start();

    // The largest record accepted once the handshake has finished (RecordReader::kSecuredLimit
    // unless set); takes effect at once when it already has. Before `start()` or on `queue`.
    void setSecuredRecordLimit(std::int64_t bytes);

    // Any thread. Seals `message` into one record and hands it to the connection, whose
    // completion then runs on `queue`.
    void send(std::span<const std::uint8_t> message, Connection::SendCompletion completion);

    Connection& connection() const { return *connection_; }
    Role role() const { return role_; }
    // The handshake's result once it has finished; read on `queue`.
    const std::optional<SecureResult>& result() const { return result_; }
    // How far the other end has got, read on `queue`: sent nothing; sent something; sent the
    // handshake's first message and been answered (the server role only: a client is secured
    // by the answer); finished the handshake.
    enum class Progress { silent, started, answered, secured };
    Progress progress() const;

    struct Private;
    SecureLink(Private, std::shared_ptr<Connection> connection, Role role, SerialQueue& queue,
               Ed25519PrivateKey identity, Handlers handlers);

private:
    void stateChanged(Connection::State state, const std::optional<ConnectionError>& error);
    void receive();
    void received(const Bytes& content, bool isComplete, const std::optional<ConnectionError>& error);
    void handle(Bytes record);
    void finish(SecureResult result);
    void end(const std::optional<LinkError>& error);
    void sendHandshake(const Bytes& message);

    std::shared_ptr<Connection> connection_;
    Role role_;
    SerialQueue& queue_;
    Ed25519PrivateKey identity_;
    // Let go when the link ends. Touched on `queue` only.
    Handlers handlers_;

    // Touched on `queue` only.
    RecordReader reader_;
    std::int64_t securedLimit_ = RecordReader::kSecuredLimit;
    std::optional<ClientHandshake> client_;
    std::optional<ServerHandshake> server_;
    std::optional<RecordCipher> receiver_;
    bool ended_ = false;
    bool heardFrom_ = false;
    // Let go as soon as the handshake is over, so that a link that ends at once keeps nothing
    // scheduled for the length of the timeout.
    Cancellable handshakeTimer_;
    std::optional<SecureResult> result_;
    bool sentM2_ = false;

    std::mutex sendLock_;
    std::optional<RecordCipher> sender_;  // guarded by sendLock_
};

}  // namespace quarn
