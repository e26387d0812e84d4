#include "transport/DisplayServer.hpp"

#include "base/Call.hpp"
#include "base/Cancellable.hpp"
#include "base/ThreadQueue.hpp"
#include "model/ConnectionLogLines.hpp"
#include "model/PeerText.hpp"
#include "platform/Platform.hpp"
#include "transport/link/QuarnIdentity.hpp"
#include "transport/link/SecureLink.hpp"
#include "transport/net/DescriptorLimit.hpp"
#include "transport/wire/Wire.hpp"
#include "transport/wire/WireReader.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

namespace {

// No delay for small input messages. A phone whose network has gone is given up within about
// 10 s whatever is on screen: keep-alive finds it while nothing waits to be sent (4 s idle, then
// 3 probes 2 s apart), the user timeout while sent data waits for its acknowledgement.
const TcpOptions kTcpOptions{.noDelay = true,
                             .keepAlive = true,
                             .keepAliveIdleSeconds = 4,
                             .keepAliveIntervalSeconds = 2,
                             .keepAliveCount = 3,
                             .userTimeoutMilliseconds = 10'000};

// A phone must say hello within this time after its connection was accepted.
constexpr double kHelloTimeoutSeconds = 10.0;

// A refused peer is closed this long after its `denied` was handed over, even if it was not sent.
constexpr double kRefusedCloseTimeoutSeconds = 1.0;

// Characters of a device id and of a key fingerprint shown in the log.
constexpr std::size_t kShownCharacters = 8;

bool isLoopback(const std::string& host)
{
    return host.rfind("127.", 0) == 0 || host == "::1" || host == "0:0:0:0:0:0:0:1";
}

}  // namespace

// One connection of the display server: pending until it is admitted, then the active peer.
struct DisplayServer::Peer {
    // How the connection-log lines of the display server name a connection.
    static std::string nameOf(int id) { return "#" + std::to_string(id); }

    ~Peer() { helloTimer.cancel(); }

    std::shared_ptr<Connection> connection;
    std::shared_ptr<SecureLink> link;
    int id = 0;
    // The address it came from, as the room and the log count it.
    std::string source;
    WireReader reader;
    bool greeted = false;
    bool asking = false;  // the owner is asking the user about this peer
    std::optional<PeerIdentity> identity;
    std::optional<Bytes> pendingSettings;
    std::optional<DisplayHello> laterHello;
    // The accepted line, held by `StrangerLog` while the peer's address floods, until it is written.
    std::string acceptedLine;
    // The name from the hello, fit for the log.
    std::string loggedName;
    // A stranger among a flood of strangers that finish their handshakes: counted, its lines
    // unwritten; its named line is kept for the user's question, should it come to one.
    bool quiet = false;
    std::string namedLine;
    Cancellable helloTimer;
    // Whom its messages go to once it is admitted. Shared, so that a handler that ends the
    // session (`closeFlooding`) is not destroyed while it runs.
    std::shared_ptr<const SessionHandlers> session;
};

DisplayServer::Services DisplayServer::Services::of(const Platform& platform, IoReactor& reactor, ConnectionLog& log,
                                                    const QuarnIdentity::NotSaved& keyNotSaved)
{
    Ed25519PrivateKey key = QuarnIdentity::loadOrCreate(platform.secretStore.get(), log, keyNotSaved);
    MacInfo mac = MacInfo::build(key, *platform.hostFacts);
    return {platform.serviceAdvertiser, std::move(key), std::move(mac), reactor, log};
}

std::shared_ptr<DisplayServer> DisplayServer::make(std::shared_ptr<SerialQueue> queue, Config config, Services services,
                                                   Handlers handlers)
{
    return std::make_shared<DisplayServer>(std::move(queue), std::move(config), std::move(services),
                                           std::move(handlers));
}

std::shared_ptr<DisplayServer> DisplayServer::make(Services services, Handlers handlers)
{
    Config config;
    config.maxUnadmitted = UnadmittedRoom::placesFor(DescriptorLimit::current());
    return make(std::make_shared<ThreadQueue>(kQueueLabel, kThreadName), std::move(config), std::move(services),
                std::move(handlers));
}

DisplayServer::DisplayServer(std::shared_ptr<SerialQueue> queue, Config config, Services services, Handlers handlers)
    : queue_(std::move(queue)),
      config_(std::move(config)),
      services_(std::move(services)),
      handlers_(std::move(handlers)),
      listener_(AdvertisedListener::make(queue_, services_.reactor,
                                         {.port = config_.port,
                                          .host = config_.host,
                                          .tcp = kTcpOptions,
                                          .serviceType = kServiceType,
                                          .record = {{"id", services_.mac.id}, {"k", services_.mac.kind}}},
                                         services_.advertiser, services_.log)),
      room_(config_.maxUnadmitted),
      strangers_(*queue_, services_.log),
      channel_(PhoneChannel::make(queue_, {.stalled = [this] { closeActive(ConnectionLogLines::closedForNotReading); },
                                           .unanswered = [this] { closeActive(ConnectionLogLines::closedForNoAnswer); },
                                           .needKeyFrame =
                                               [this] {
                                                   if (auto session = this->session()) call(session->needKeyFrame);
                                               },
                                           .caughtUp =
                                               [this] {
                                                   if (auto session = this->session()) call(session->caughtUp);
                                               }}))
{}

DisplayServer::~DisplayServer() = default;

void DisplayServer::start()
{
    std::weak_ptr<DisplayServer> weakSelf = weak_from_this();
    listener_->onConnection = [weakSelf](std::shared_ptr<Connection> connection) {
        if (auto self = weakSelf.lock()) self->accept(std::move(connection));
    };
    listener_->onReady = [weakSelf](std::uint16_t port) {
        if (auto self = weakSelf.lock()) call(self->handlers_.ready, port);
    };
    listener_->onFailure = [weakSelf](const ConnectionError& error) {
        if (auto self = weakSelf.lock()) call(self->handlers_.failure, error);
    };
    listener_->start();
}

void DisplayServer::setCall(std::optional<std::string> call)
{
    listener_->setCall(std::move(call));
}

std::optional<std::uint16_t> DisplayServer::port() const
{
    return listener_->port();
}

// MARK: - Pending peers

void DisplayServer::accept(std::shared_ptr<Connection> connection)
{
    queue_->async([weakSelf = weak_from_this(), connection = std::move(connection)] {
        auto self = weakSelf.lock();
        if (!self) {
            connection->cancel();
            return;
        }
        const std::optional<Endpoint> remote = connection->remoteEndpoint();
        auto peer = std::make_shared<Peer>();
        peer->id = ++self->nextID_;
        peer->source = UnadmittedRoom::sourceOf(remote);
        self->makeRoom(peer->id, peer->source);
        peer->connection = connection;
        peer->reader.setMaxPayload(self->config_.unadmittedMessageLimit);
        self->pending_[peer->id] = peer;

        peer->acceptedLine = self->strangers_.came(Peer::nameOf(peer->id), peer->source, remote ? remote->text() : "?");

        std::weak_ptr<Peer> weakPeer = peer;
        SecureLink::Handlers link;
        link.end = [weakSelf, weakPeer](const std::optional<LinkError>& error) {
            auto self = weakSelf.lock();
            auto peer = weakPeer.lock();
            if (self && peer) self->ended(peer, error ? std::optional<std::string>(error->text()) : std::nullopt);
        };
        link.secure = [weakSelf, weakPeer](const SecureResult& result) {
            auto self = weakSelf.lock();
            auto peer = weakPeer.lock();
            if (!self || !peer) return;
            peer->identity = PeerIdentity{result.peerKey, result.code};
            if (self->remembered_.contains(result.peerKey)) {
                self->strangers_.release(peer->acceptedLine);
            } else if (!self->strangers_.secured(peer->source, peer->acceptedLine)) {
                peer->quiet = true;
                return;
            }
            self->services_.log.note(ConnectionLogLines::keyChecked(
                Peer::nameOf(peer->id), QuarnIdentity::fingerprint(result.peerKey).substr(0, kShownCharacters)));
        };
        link.data = [weakSelf, weakPeer](Bytes record) {
            auto self = weakSelf.lock();
            auto peer = weakPeer.lock();
            if (self && peer) self->received(record, peer);
        };
        peer->link =
            SecureLink::make(connection, SecureLink::Role::server, *self->queue_, self->services_.key, std::move(link));
        peer->link->setSecuredRecordLimit(self->config_.unadmittedMessageLimit);
        peer->link->start();

        peer->helloTimer = self->queue_->asyncAfter(kHelloTimeoutSeconds, [weakSelf, weakPeer] {
            auto self = weakSelf.lock();
            auto peer = weakPeer.lock();
            if (self && peer) self->helloTimeout(peer);
        });
    });
}

bool DisplayServer::isPending(const std::shared_ptr<Peer>& peer) const
{
    auto it = pending_.find(peer->id);
    return it != pending_.end() && it->second == peer;
}

void DisplayServer::helloTimeout(const std::shared_ptr<Peer>& peer)
{
    if (!isPending(peer) || peer->greeted) return;
    if (!peer->quiet) services_.log.note(ConnectionLogLines::closedForNoHello(Peer::nameOf(peer->id)));
    peer->connection->cancel();
}

void DisplayServer::ended(const std::shared_ptr<Peer>& peer, const std::optional<std::string>& error)
{
    if (!peer->identity) {
        strangers_.unfinished(Peer::nameOf(peer->id), peer->source, peer->acceptedLine, error);
    } else if (error && !peer->quiet) {
        services_.log.note(ConnectionLogLines::broken(Peer::nameOf(peer->id), *error));
    }
    if (peer == active_) {
        services_.log.note(ConnectionLogLines::activeEnded(Peer::nameOf(peer->id)));
        // The session's handlers go with it; the disconnect is the last they hear.
        const std::shared_ptr<const SessionHandlers> session = std::exchange(peer->session, nullptr);
        active_.reset();
        channel_->close();
        if (session) call(session->disconnect);
        return;
    }
    if (isPending(peer)) leavePending(peer);
}

void DisplayServer::leavePending(const std::shared_ptr<Peer>& peer)
{
    pending_.erase(peer->id);
    room_.leave(peer->id);
    if (peer->greeted) call(handlers_.gone, peer->id);
}

void DisplayServer::received(const Bytes& record, const std::shared_ptr<Peer>& peer)
{
    if ((peer != active_ && !isPending(peer)) || !peer->identity) {
        peer->connection->cancel();
        return;
    }
    if (peer == active_) channel_->heard();
    peer->reader.append(record);
    for (;;) {
        // A message of this record may have ended the peer (a flood of input, say).
        if (peer != active_ && !isPending(peer)) return;
        std::optional<WireReader::Frame> frame;
        try {
            frame = peer->reader.next();
        } catch (const WireTooLarge&) {
            // More than any real message: the peer is not speaking this protocol.
            peer->connection->cancel();
            return;
        }
        if (!frame) return;
        if (peer == active_) {
            handle(frame->type, frame->payload, peer);
        } else if (frame->type == WireType::settings) {
            peer->pendingSettings = std::move(frame->payload);
        } else if (frame->type == WireType::hello) {
            std::optional<DisplayHello> hello = DisplayHello::decode(frame->payload);
            if (!hello) continue;
            if (peer->greeted) {
                peer->laterHello = std::move(hello);
                continue;
            }
            peer->greeted = true;
            peer->helloTimer.cancel();
            peer->loggedName = PeerText::shown(hello->name);
            peer->namedLine = ConnectionLogLines::named(
                Peer::nameOf(peer->id), peer->loggedName,
                PeerText::leading(PeerText::shown(hello->deviceID), kShownCharacters), hello->mirror.value_or(false));
            if (!peer->quiet) services_.log.note(peer->namedLine);
            call(handlers_.hello, *hello, true, peer->id, *peer->identity);
        }
    }
}

// MARK: - Admission

void DisplayServer::authorize(int id, SessionHandlers session, SerialQueue& replyQueue,
                              std::function<void(bool)> completion)
{
    queue_->async([weakSelf = weak_from_this(), id, session = std::move(session), &replyQueue,
                   completion = std::move(completion)]() mutable {
        auto self = weakSelf.lock();
        const bool admitted = self && self->authorizeNow(id, session);
        replyQueue.async([completion, admitted] { completion(admitted); });
    });
}

bool DisplayServer::authorizeNow(int id, SessionHandlers& session)
{
    if (active_ && active_->id == id) {
        active_->session = std::make_shared<const SessionHandlers>(std::move(session));
        return true;
    }
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    std::shared_ptr<Peer> peer = it->second;
    pending_.erase(it);
    room_.leave(id);
    peer->session = std::make_shared<const SessionHandlers>(std::move(session));
    activate(peer);
    return true;
}

std::shared_ptr<const DisplayServer::SessionHandlers> DisplayServer::session() const
{
    return active_ ? active_->session : nullptr;
}

void DisplayServer::activate(const std::shared_ptr<Peer>& peer)
{
    services_.log.note(ConnectionLogLines::usedAsAdmitted(Peer::nameOf(peer->id)));

    // From now on the phone may send whatever a session needs.
    peer->link->setSecuredRecordLimit(RecordReader::kSecuredLimit);
    peer->reader.setMaxPayload(WireReader::kMaxPayload);

    std::shared_ptr<Peer> old = std::move(active_);
    active_ = peer;
    const std::optional<Endpoint> remote = peer->connection->remoteEndpoint();
    channel_->open(peer->link, remote && isLoopback(remote->host), weak_from_this());
    // The replaced phone is neither active nor pending any more: its end is not reported, and its
    // session's handlers hear nothing more.
    if (old) {
        old->session.reset();
        old->connection->cancel();
    }

    if (std::optional<Bytes> welcome = services_.mac.encode()) channel_->send(WireType::welcome, *welcome);
    if (peer->pendingSettings) {
        if (std::optional<RemoteSettings> settings = RemoteSettings::decode(*peer->pendingSettings)) {
            call(peer->session->settings, *settings);
        }
    }
    if (peer->laterHello && peer->identity) call(handlers_.hello, *peer->laterHello, false, peer->id, *peer->identity);
    peer->pendingSettings.reset();
    peer->laterHello.reset();
}

void DisplayServer::deny(int id)
{
    queue_->async([weakSelf = weak_from_this(), id] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto it = self->pending_.find(id);
        if (it == self->pending_.end()) return;
        std::shared_ptr<Peer> peer = it->second;
        self->pending_.erase(it);
        self->room_.leave(id);
        if (!peer->quiet) self->services_.log.note(ConnectionLogLines::refused(Peer::nameOf(id)));
        self->refuse(peer);
    });
}

void DisplayServer::refuse(const std::shared_ptr<Peer>& peer)
{
    // Sent straight on the link, not counted in flight; the connection closes once it is out,
    // or after a short while when the peer does not read it. The timer keeps the connection
    // until then; the completion, kept by the connection, holds it weakly.
    std::shared_ptr<Connection> connection = peer->connection;
    peer->link->send(Wire::frame(WireType::denied, {}),
                     [weakConnection = std::weak_ptr<Connection>(connection)](const std::optional<ConnectionError>&) {
                         if (auto connection = weakConnection.lock()) connection->cancel();
                     });
    queue_->asyncAfter(kRefusedCloseTimeoutSeconds, [connection] { connection->cancel(); });
}

void DisplayServer::drop(Bytes key)
{
    queue_->async([weakSelf = weak_from_this(), key = std::move(key)] {
        auto self = weakSelf.lock();
        if (!self) return;
        std::vector<std::shared_ptr<Peer>> refused;
        for (const auto& [id, peer] : self->pending_) {
            if (peer->identity && peer->identity->key == key) refused.push_back(peer);
        }
        for (const auto& peer : refused) {
            self->leavePending(peer);
            self->refuse(peer);
        }
        if (self->active_ && self->active_->identity && self->active_->identity->key == key) {
            self->services_.log.note(ConnectionLogLines::closedAsRevoked(Peer::nameOf(self->active_->id)));
            self->refuse(self->active_);
        }
    });
}

// MARK: - Room for newcomers

void DisplayServer::makeRoom(int id, const std::string& source)
{
    const std::vector<int> closed = room_.arrive(id, source, config_.clock->uptime(), [this](int peerID) {
        const Peer& peer = *pending_.at(peerID);
        const bool remembered = peer.identity && remembered_.contains(peer.identity->key);
        return UnadmittedRoom::standingOf(remembered, peer.asking, peer.link->progress());
    });
    // Copies: each peer leaves the map it is held in.
    for (int victim : closed) evict(std::shared_ptr<Peer>(pending_.at(victim)));
}

void DisplayServer::evict(const std::shared_ptr<Peer>& peer)
{
    strangers_.closedForRoom(Peer::nameOf(peer->id), peer->source, peer->acceptedLine,
                             peer->greeted ? std::optional(peer->loggedName) : std::nullopt);
    // Released here, the peer's link reports no end: its leaving is told now.
    leavePending(peer);
    peer->connection->cancel();
}

void DisplayServer::markAsking(int id)
{
    queue_->async([weakSelf = weak_from_this(), id] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto it = self->pending_.find(id);
        if (it == self->pending_.end()) return;
        Peer& peer = *it->second;
        peer.asking = true;
        // The user is asked about it: what it said of itself belongs beside the answer.
        if (std::exchange(peer.quiet, false)) self->services_.log.note(peer.namedLine);
    });
}

void DisplayServer::setRemembered(std::vector<Bytes> keys)
{
    queue_->async([weakSelf = weak_from_this(), keys = std::move(keys)] {
        if (auto self = weakSelf.lock()) self->remembered_ = std::set<Bytes>(keys.begin(), keys.end());
    });
}

// MARK: - Sending and flow control

void DisplayServer::send(WireType type, Bytes payload)
{
    queue_->async([weakSelf = weak_from_this(), type, payload = std::move(payload)] {
        if (auto self = weakSelf.lock()) self->channel_->send(type, payload);
    });
}

void DisplayServer::sendVideo(Bytes payload, bool isKey)
{
    queue_->async([weakSelf = weak_from_this(), payload = std::move(payload), isKey] {
        if (auto self = weakSelf.lock()) self->channel_->sendVideo(payload, isKey);
    });
}

bool DisplayServer::behind() const
{
    return channel_->behind();
}

bool DisplayServer::wired() const
{
    return channel_->wired();
}

// MARK: - Messages of the active phone

void DisplayServer::closeFlooding()
{
    closeActive(ConnectionLogLines::closedForFlooding);
}

void DisplayServer::closeActive(std::string (*lineFor)(std::string_view peer))
{
    if (!active_) return;
    std::shared_ptr<Peer> closed = active_;
    services_.log.note(lineFor(Peer::nameOf(closed->id)));
    closed->connection->cancel();
    ended(closed, std::nullopt);
}

void DisplayServer::handle(WireType type, const Bytes& payload, const std::shared_ptr<Peer>& peer)
{
    const std::shared_ptr<const SessionHandlers> session = peer->session;
    if (!session) return;
    switch (type) {
    case WireType::hello:
        if (!peer->identity) return;
        if (auto hello = DisplayHello::decode(payload)) call(handlers_.hello, *hello, false, peer->id, *peer->identity);
        return;
    case WireType::touch:
        if (auto touch = TouchEvent::decode(payload)) call(session->touch, *touch);
        return;
    case WireType::resume: call(session->resume); return;
    case WireType::ack: channel_->acked(); return;
    case WireType::key:
        if (auto key = KeyEvent::decode(payload)) call(session->key, *key);
        return;
    case WireType::pointer:
        if (auto pointer = PointerEvent::decode(payload)) call(session->pointer, *pointer);
        return;
    case WireType::settings:
        if (auto settings = RemoteSettings::decode(payload)) call(session->settings, *settings);
        return;
    case WireType::gesture:
        if (payload.empty()) return;
        if (auto gesture = swipeGestureFromRaw(payload[0])) call(session->gesture, *gesture);
        return;
    case WireType::snapshotRequest: call(session->snapshotRequest); return;
    case WireType::config:
    case WireType::video:
    case WireType::standby:
    case WireType::denied:
    case WireType::configHEVC:
    case WireType::welcome:
    case WireType::snapshot:
    case WireType::status: return;  // these go from the desktop to the phone
    }
}

}  // namespace quarn
