#include "transport/DisplayServer.hpp"

#include "base/ThreadQueue.hpp"
#include "model/ConnectionLog.hpp"
#include "model/PeerText.hpp"
#include "platform/Platform.hpp"
#include "transport/link/QuarnIdentity.hpp"
#include "transport/link/SecureLink.hpp"
#include "transport/wire/Wire.hpp"
#include "transport/wire/WireReader.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace quarn {

namespace {

// A phone must say hello within this time after its connection was accepted.
constexpr double kHelloTimeout = 10.0;
// A listener that failed, or could not be had, is tried again after this pause.
constexpr double kListenerRetry = 2.0;
// A refused peer is closed this long after its `denied` was handed over, even if it was not sent.
constexpr double kRefusedCloseTimeout = 1.0;
// Non-key frames are dropped once this many messages are in flight.
constexpr int kCongestedInFlight = 4;
// A phone that leaves this much unread is closed: key frames are sent however many messages are
// in flight, so a phone that acks video it never reads would otherwise grow the queue for ever.
constexpr std::size_t kMaxBytesInFlight = 32 * 1024 * 1024;
// Before the first ack: behind while more than this many messages are in flight.
constexpr int kBehindInFlight = 1;
// After the first ack: behind while more than this many video messages are unacknowledged.
constexpr int kBehindUnacked = 2;
// Characters of a device id and of a key fingerprint shown in the log.
constexpr std::size_t kShownCharacters = 8;

// No delay for small input messages; keep-alive finds a vanished phone within about 10 s.
const TcpOptions kTcpOptions{.noDelay = true,
                             .keepAlive = true,
                             .keepAliveIdleSeconds = 4,
                             .keepAliveIntervalSeconds = 2,
                             .keepAliveCount = 3};

std::mutex& wiredLock()
{
    static std::mutex lock;
    return lock;
}
bool wiredValue = false;

// The first `count` user-perceived characters of a UTF-8 text.
std::string leadingCharacters(const std::string& text, std::size_t count)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return text.substr(0, count);
    characters->setText(unicode);
    int32_t end = characters->first();
    for (std::size_t i = 0; i < count; ++i) {
        int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::string peerName(int id)
{
    return "#" + std::to_string(id);
}

bool isLoopback(const std::string& host)
{
    return host.rfind("127.", 0) == 0 || host == "::1" || host == "0:0:0:0:0:0:0:1";
}

}  // namespace

struct DisplayServer::Peer {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<SecureLink> link;
    int id = 0;
    WireReader reader;
    bool greeted = false;
    bool asking = false;  // the owner is asking the user about this peer
    std::optional<PeerIdentity> identity;
    std::optional<Bytes> pendingSettings;
    std::optional<DisplayHello> laterHello;
};

std::shared_ptr<DisplayServer> DisplayServer::make(std::shared_ptr<SerialQueue> queue, Config config)
{
    return std::make_shared<DisplayServer>(std::move(queue), std::move(config));
}

std::shared_ptr<DisplayServer> DisplayServer::make()
{
    return make(std::make_shared<ThreadQueue>(kQueueLabel), Config{});
}

DisplayServer::DisplayServer(std::shared_ptr<SerialQueue> queue, Config config)
    : queue_(std::move(queue)), config_(std::move(config)), advertiser_(Platform::current().serviceAdvertiser)
{
}

DisplayServer::~DisplayServer()
{
    if (listener_) listener_->cancel();
}

// MARK: - Listener and advertisement

void DisplayServer::start()
{
    queue_->async([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) self->startListener();
    });
}

void DisplayServer::startListener()
{
    std::shared_ptr<Listener> listener;
    try {
        listener = Listener::create(config_.port, kTcpOptions, config_.host);
    } catch (const ConnectionError&) {
        try {
            listener = Listener::create(Listener::kAnyPort, kTcpOptions, config_.host);
        } catch (const ConnectionError&) {
            // Usually a passing shortage of descriptors or memory.
            retryListener(nullptr);
            return;
        }
    }
    std::weak_ptr<DisplayServer> weakSelf = weak_from_this();
    std::weak_ptr<Listener> weakListener = listener;
    listener->setNewConnectionHandler([weakSelf](std::shared_ptr<Connection> connection) {
        if (auto self = weakSelf.lock()) self->accept(std::move(connection));
    });
    listener->setStateHandler([weakSelf, weakListener](Listener::State state,
                                                       const std::optional<ConnectionError>& error) {
        auto self = weakSelf.lock();
        auto listener = weakListener.lock();
        if (self && listener) self->listenerChanged(listener, state, error);
    });
    listener->start(*queue_);
    listener_ = listener;
}

void DisplayServer::listenerChanged(const std::shared_ptr<Listener>& listener, Listener::State state,
                                    const std::optional<ConnectionError>& error)
{
    if (state == Listener::State::ready) {
        ConnectionLog::note("待ち受けを始めました（番号 " + std::to_string(listener->port()) + "）");
        listeningPort_ = listener->port();
        if (advertiser_) advertiser_->advertise(kServiceType, listener->port(), txt());
        return;
    }
    if (state != Listener::State::failed) return;
    const ConnectionError failure = error.value_or(ConnectionError(EIO));
    ConnectionLog::note(std::string("待ち受けに失敗しました：") + failure.what() + "。2 秒後にやり直します");
    listeningPort_ = 0;
    if (advertiser_) advertiser_->withdraw();
    onFailure(failure);
    listener->cancel();
    retryListener(listener);
}

void DisplayServer::retryListener(const std::shared_ptr<Listener>& failed)
{
    std::weak_ptr<DisplayServer> weakSelf = weak_from_this();
    std::weak_ptr<Listener> weakFailed = failed;
    queue_->asyncAfter(kListenerRetry, [weakSelf, weakFailed] {
        auto self = weakSelf.lock();
        // Nothing to do when another listener has been stored meanwhile.
        if (!self || self->listener_ != weakFailed.lock()) return;
        self->listener_.reset();
        self->startListener();
    });
}

std::optional<std::uint16_t> DisplayServer::port() const
{
    std::uint16_t port = listeningPort_;
    if (port == 0) return std::nullopt;
    return port;
}

ServiceAdvertiser::TxtRecord DisplayServer::txt() const
{
    const MacInfo& mac = MacInfo::current();
    ServiceAdvertiser::TxtRecord record{{"id", mac.id}, {"k", mac.kind}};
    if (call_) record["call"] = *call_;
    return record;
}

void DisplayServer::setCall(std::optional<std::string> call)
{
    queue_->async([weakSelf = weak_from_this(), call = std::move(call)] {
        auto self = weakSelf.lock();
        if (!self || self->call_ == call) return;
        self->call_ = call;
        if (self->listener_ && self->advertiser_) self->advertiser_->updateTxt(self->txt());
        ConnectionLog::note(call ? "iPhone を呼んでいます" : "呼ぶのをやめました");
    });
}

// MARK: - Pending peers

void DisplayServer::accept(std::shared_ptr<Connection> connection)
{
    queue_->async([weakSelf = weak_from_this(), connection = std::move(connection)] {
        auto self = weakSelf.lock();
        if (!self || !self->makeRoom()) {
            connection->cancel();
            return;
        }
        auto peer = std::make_shared<Peer>();
        peer->id = ++self->nextID_;
        peer->connection = connection;
        peer->link = SecureLink::make(connection, SecureLink::Role::server, *self->queue_);
        peer->link->setSecuredRecordLimit(self->config_.unadmittedMessageLimit);
        peer->reader.setMaxPayload(self->config_.unadmittedMessageLimit);
        self->pending_[peer->id] = peer;

        const std::optional<Endpoint> remote = connection->remoteEndpoint();
        ConnectionLog::note(peerName(peer->id) + " 接続が来ました：" + (remote ? remote->text() : "?"));

        std::weak_ptr<Peer> weakPeer = peer;
        peer->link->onEnd = [weakSelf, weakPeer](const std::optional<LinkError>& error) {
            auto self = weakSelf.lock();
            auto peer = weakPeer.lock();
            if (self && peer) self->ended(peer, error ? std::optional<std::string>(error->text()) : std::nullopt);
        };
        peer->link->onSecure = [weakPeer](const SecureResult& result) {
            auto peer = weakPeer.lock();
            if (!peer) return;
            peer->identity = PeerIdentity{result.peerKey, result.code};
            ConnectionLog::note(peerName(peer->id) + " 鍵を確かめました（" +
                                QuarnIdentity::fingerprint(result.peerKey).substr(0, kShownCharacters) + "…）");
        };
        peer->link->onData = [weakSelf, weakPeer](Bytes record) {
            auto self = weakSelf.lock();
            auto peer = weakPeer.lock();
            if (self && peer) self->received(record, peer);
        };
        peer->link->start();

        self->queue_->asyncAfter(kHelloTimeout, [weakSelf, weakPeer] {
            auto self = weakSelf.lock();
            auto peer = weakPeer.lock();
            if (self && peer) self->helloTimeout(peer);
        });
    });
}

bool DisplayServer::makeRoom()
{
    while (pending_.size() >= config_.maxUnadmitted) {
        // Ids grow with time, so the first peer not being asked about is the oldest one.
        auto oldest = std::find_if(pending_.begin(), pending_.end(),
                                   [](const auto& entry) { return !entry.second->asking; });
        if (oldest == pending_.end()) return false;
        std::shared_ptr<Peer> peer = oldest->second;
        pending_.erase(oldest);
        peer->connection->cancel();
    }
    return true;
}

void DisplayServer::setAsking(int id, bool asking)
{
    queue_->async([weakSelf = weak_from_this(), id, asking] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto it = self->pending_.find(id); it != self->pending_.end()) it->second->asking = asking;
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
    ConnectionLog::note(peerName(peer->id) + " 名乗らないので閉じました");
    peer->connection->cancel();
}

void DisplayServer::ended(const std::shared_ptr<Peer>& peer, const std::optional<std::string>& error)
{
    if (error) ConnectionLog::note(peerName(peer->id) + " 切れました：" + *error);
    if (peer == active_) {
        ConnectionLog::note(peerName(peer->id) + " 使っていた接続が終わりました");
        active_.reset();
        onDisconnect();
        return;
    }
    if (isPending(peer)) pending_.erase(peer->id);
}

void DisplayServer::received(const Bytes& record, const std::shared_ptr<Peer>& peer)
{
    if ((peer != active_ && !isPending(peer)) || !peer->identity) {
        peer->connection->cancel();
        return;
    }
    peer->reader.append(record);
    for (;;) {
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
            ConnectionLog::note(peerName(peer->id) + " 名乗りました：" + PeerText::forLog(hello->name) + "（" +
                                leadingCharacters(PeerText::forLog(hello->deviceID), kShownCharacters) + "…、" +
                                (hello->mirror.value_or(false) ? "ミニノート" : "拡張") + "）");
            onHello(*hello, true, peer->id, *peer->identity);
        }
    }
}

// MARK: - Admission

void DisplayServer::authorize(int id, MacInfo info, SerialQueue& replyQueue, std::function<void(bool)> completion)
{
    queue_->async([weakSelf = weak_from_this(), id, info = std::move(info), &replyQueue,
                   completion = std::move(completion)] {
        auto self = weakSelf.lock();
        const bool admitted = self && self->authorizeNow(id, info);
        replyQueue.async([completion, admitted] { completion(admitted); });
    });
}

bool DisplayServer::authorizeNow(int id, const MacInfo& info)
{
    if (active_ && active_->id == id) return true;
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    std::shared_ptr<Peer> peer = it->second;
    pending_.erase(it);
    activate(peer, info);
    return true;
}

void DisplayServer::activate(const std::shared_ptr<Peer>& peer, const MacInfo& info)
{
    if (std::optional<Endpoint> remote = peer->connection->remoteEndpoint()) {
        std::lock_guard lock(wiredLock());
        wiredValue = isLoopback(remote->host);
    }
    ConnectionLog::note(peerName(peer->id) + " 許可した端末として使います");

    // From now on the phone may send whatever a session needs.
    peer->link->setSecuredRecordLimit(RecordReader::kSecuredLimit);
    peer->reader.setMaxPayload(WireReader::kMaxPayload);

    std::shared_ptr<Peer> old = std::move(active_);
    active_ = peer;
    waitingForKey_ = false;
    inFlight_ = 0;
    bytesInFlight_ = 0;
    unacked_ = 0;
    acksSeen_ = false;
    {
        std::lock_guard lock(behindLock_);
        behindValue_ = false;
    }
    // The replaced phone is neither active nor pending any more: its end is not reported.
    if (old) old->connection->cancel();

    if (std::optional<Bytes> welcome = info.encode()) write(WireType::welcome, *welcome);
    if (peer->pendingSettings) {
        if (std::optional<RemoteSettings> settings = RemoteSettings::decode(*peer->pendingSettings)) {
            onSettings(*settings);
        }
    }
    if (peer->laterHello && peer->identity) onHello(*peer->laterHello, false, peer->id, *peer->identity);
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
        ConnectionLog::note(peerName(id) + " 許可しませんでした");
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
    queue_->asyncAfter(kRefusedCloseTimeout, [connection] { connection->cancel(); });
}

void DisplayServer::drop(Bytes key)
{
    queue_->async([weakSelf = weak_from_this(), key = std::move(key)] {
        auto self = weakSelf.lock();
        if (!self) return;
        for (auto it = self->pending_.begin(); it != self->pending_.end();) {
            std::shared_ptr<Peer> peer = it->second;
            if (peer->identity && peer->identity->key == key) {
                it = self->pending_.erase(it);
                self->refuse(peer);
            } else {
                ++it;
            }
        }
        if (self->active_ && self->active_->identity && self->active_->identity->key == key) {
            ConnectionLog::note(peerName(self->active_->id) + " 許可を取り消したので切りました");
            self->refuse(self->active_);
        }
    });
}

// MARK: - Dispatch

void DisplayServer::handle(WireType type, const Bytes& payload, const std::shared_ptr<Peer>& peer)
{
    switch (type) {
    case WireType::hello:
        if (!peer->identity) return;
        if (auto hello = DisplayHello::decode(payload)) onHello(*hello, false, peer->id, *peer->identity);
        return;
    case WireType::touch:
        if (auto touch = TouchEvent::decode(payload)) onTouch(*touch);
        return;
    case WireType::resume:
        onResume();
        return;
    case WireType::ack:
        acksSeen_ = true;
        unacked_ = std::max(unacked_ - 1, 0);
        updateBehind();
        return;
    case WireType::key:
        if (auto key = KeyEvent::decode(payload)) onKey(*key);
        return;
    case WireType::pointer:
        if (auto pointer = PointerEvent::decode(payload)) onPointer(*pointer);
        return;
    case WireType::settings:
        if (auto settings = RemoteSettings::decode(payload)) onSettings(*settings);
        return;
    case WireType::gesture:
        if (payload.empty()) return;
        if (auto gesture = swipeGestureFromRaw(payload[0])) onGesture(*gesture);
        return;
    case WireType::snapshotRequest:
        onSnapshotRequest();
        return;
    case WireType::config:
    case WireType::video:
    case WireType::standby:
    case WireType::denied:
    case WireType::configHEVC:
    case WireType::welcome:
    case WireType::snapshot:
    case WireType::status:
        return;  // these go from the Mac to the phone
    }
}

// MARK: - Sending and flow control

void DisplayServer::send(WireType type, Bytes payload)
{
    queue_->async([weakSelf = weak_from_this(), type, payload = std::move(payload)] {
        if (auto self = weakSelf.lock()) self->write(type, payload);
    });
}

void DisplayServer::write(WireType type, const Bytes& payload)
{
    if (!active_) return;
    Bytes frame = Wire::frame(type, payload);
    const std::size_t size = frame.size();
    if (bytesInFlight_ + size > kMaxBytesInFlight) {
        std::shared_ptr<Peer> stalled = active_;
        ConnectionLog::note(peerName(stalled->id) + " 受け取らないので閉じました");
        stalled->connection->cancel();
        ended(stalled, std::nullopt);
        return;
    }
    ++inFlight_;
    bytesInFlight_ += size;
    std::weak_ptr<DisplayServer> weakSelf = weak_from_this();
    std::weak_ptr<Peer> writtenTo = active_;
    active_->link->send(frame, [weakSelf, writtenTo, size](const std::optional<ConnectionError>&) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->queue_->async([weakSelf, writtenTo, size] {
            auto self = weakSelf.lock();
            // A completion for a phone that is no longer the active one changes nothing.
            if (!self || !self->active_ || self->active_ != writtenTo.lock()) return;
            --self->inFlight_;
            self->bytesInFlight_ -= size;
            self->updateBehind();
        });
    });
}

void DisplayServer::sendVideo(Bytes payload, bool isKey)
{
    queue_->async([weakSelf = weak_from_this(), payload = std::move(payload), isKey] {
        if (auto self = weakSelf.lock()) self->sendVideoNow(payload, isKey);
    });
}

void DisplayServer::sendVideoNow(const Bytes& payload, bool isKey)
{
    if (!active_) return;
    if (isKey) {
        waitingForKey_ = false;
    } else if (waitingForKey_) {
        return;
    } else if (inFlight_ >= kCongestedInFlight) {
        // Drop rather than queue; the stream resumes only with a key frame.
        waitingForKey_ = true;
        onNeedKeyFrame();
        return;
    }
    ++unacked_;
    write(WireType::video, payload);
    updateBehind();
}

void DisplayServer::updateBehind()
{
    const bool now = acksSeen_ ? unacked_ > kBehindUnacked : inFlight_ > kBehindInFlight;
    bool was = false;
    {
        std::lock_guard lock(behindLock_);
        was = behindValue_;
    }
    {
        std::lock_guard lock(behindLock_);
        behindValue_ = now;
    }
    if (was && !now) onCaughtUp();
}

bool DisplayServer::behind() const
{
    std::lock_guard lock(behindLock_);
    return behindValue_;
}

bool DisplayServer::wired()
{
    std::lock_guard lock(wiredLock());
    return wiredValue;
}

}  // namespace quarn
