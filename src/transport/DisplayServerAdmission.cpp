/*
 * Carries a connection from arrival to admission or refusal. A newcomer is entered in pending_
 * with its link's callbacks set, and its records are cut into frames until a valid hello is passed
 * to onHello. The answer comes back by id through authorize or deny, while drop turns away whoever
 * holds a given key. Requests from outside hop onto queue_ before they touch the peers. A peer
 * counts only while it is in pending_ or is active_, so late callbacks test that membership before
 * acting.
 */
#include "transport/DisplayServer.hpp"

#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"
#include "model/PeerText.hpp"
#include "transport/DisplayServerPeer.hpp"
#include "transport/link/QuarnIdentity.hpp"
#include "transport/link/SecureLink.hpp"
#include "transport/wire/Wire.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <utility>

namespace quarn {

namespace {

// A phone must say hello within this time after its connection was accepted.
constexpr double kHelloTimeoutSeconds = 10.0;

// A refused peer is closed this long after its `denied` was handed over, even if it was not sent.
constexpr double kRefusedCloseTimeoutSeconds = 1.0;

// Characters of a device id and of a key fingerprint shown in the log.
constexpr std::size_t kShownCharacters = 8;

// The first `count` user-perceived characters of a UTF-8 text.
std::string leadingCharacters(const std::string& text, std::size_t count)
{
    // Counts by ICU character boundaries, so an "e" followed by a combining accent is one
    // character. If no iterator can be made, the count is taken in bytes instead.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return text.substr(0, count);
    characters->setText(unicode);
    // Starts at boundary 0, so an empty text or a count of 0 gives an empty result; a text shorter
    // than the count is returned whole.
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

bool isLoopback(const std::string& host)
{
    return host.rfind("127.", 0) == 0 || host == "::1" || host == "0:0:0:0:0:0:0:1";
}

}  // namespace

// MARK: - Pending peers

void DisplayServer::accept(std::shared_ptr<Connection> connection)
{
    // The queued work does not keep the server alive. If the server is gone by then, no peer will
    // take the connection over, so it is cancelled here.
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
        // Done before the newcomer enters pending_: standing reads the link of the peers it
        // judges, and this one has no link yet.
        self->makeRoom(peer->id, peer->source);
        peer->connection = connection;
        peer->link = SecureLink::make(connection, SecureLink::Role::server, *self->queue_, self->services_.key);
        // Both limits stay low until activate raises them, one for a record on the link and one
        // for a payload in the reader.
        peer->link->setSecuredRecordLimit(self->config_.unadmittedMessageLimit);
        peer->reader.setMaxPayload(self->config_.unadmittedMessageLimit);
        self->pending_[peer->id] = peer;

        // From an address that floods, written only once the handshake has finished: hosts that
        // connect by the thousand and never finish their handshakes are only counted.
        peer->acceptedLine = ConnectionLogLines::connectionCame(Peer::nameOf(peer->id), remote ? remote->text() : "?");
        // The exchange empties the held line, which is how noteHeldAcceptedLine knows that it was
        // already written.
        if (!self->floods(peer->source)) ConnectionLog::note(std::exchange(peer->acceptedLine, {}));

        // The peer owns the link and the link holds these callbacks, so a strong pointer in them
        // would be a cycle that keeps both alive.
        std::weak_ptr<Peer> weakPeer = peer;
        peer->link->onEnd = [weakSelf, weakPeer](const std::optional<LinkError>& error) {
            auto self = weakSelf.lock();
            auto peer = weakPeer.lock();
            if (self && peer) self->ended(peer, error ? std::optional<std::string>(error->text()) : std::nullopt);
        };
        peer->link->onSecure = [weakPeer](const SecureResult& result) {
            auto peer = weakPeer.lock();
            if (!peer) return;
            // Marks the handshake as finished: received turns away records that come before it,
            // and ended takes a missing identity as an unfinished handshake.
            peer->identity = PeerIdentity{result.peerKey, result.code};
            noteHeldAcceptedLine(*peer);
            ConnectionLog::note(ConnectionLogLines::keyChecked(
                Peer::nameOf(peer->id), QuarnIdentity::fingerprint(result.peerKey).substr(0, kShownCharacters)));
        };
        peer->link->onData = [weakSelf, weakPeer](Bytes record) {
            auto self = weakSelf.lock();
            auto peer = weakPeer.lock();
            if (self && peer) self->received(record, peer);
        };
        // Started only after the callbacks are set, so that no event finds one missing.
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
    ConnectionLog::note(ConnectionLogLines::closedForNoHello(Peer::nameOf(peer->id)));
    peer->connection->cancel();
}

// Reached from the link and also called directly when the server itself closes the active phone.
// Pass a separate pointer, not active_ itself, because active_ is reset here while peer is still
// in use. A peer that was refused or replaced matches neither branch, so its end is at most
// logged.
void DisplayServer::ended(const std::shared_ptr<Peer>& peer, const std::optional<std::string>& error)
{
    if (!peer->identity) {
        noteUnfinished(*peer, error);
    } else if (error) {
        ConnectionLog::note(peer->brokenLine(*error));
    }
    if (peer == active_) {
        ConnectionLog::note(ConnectionLogLines::activeEnded(Peer::nameOf(peer->id)));
        // Cleared before the callback, so that onDisconnect already finds no active phone.
        active_.reset();
        onDisconnect();
        return;
    }
    if (isPending(peer)) leavePending(peer);
}

// The argument must not be the map's own pointer, since the id is read after the erase. Only
// greeted peers are reported gone, as the others were never announced through onHello.
void DisplayServer::leavePending(const std::shared_ptr<Peer>& peer)
{
    pending_.erase(peer->id);
    room_.leave(peer->id);
    if (peer->greeted) onGone(peer->id);
}

void DisplayServer::received(const Bytes& record, const std::shared_ptr<Peer>& peer)
{
    if ((peer != active_ && !isPending(peer)) || !peer->identity) {
        peer->connection->cancel();
        return;
    }
    // A record need not match one frame: the loop takes out every complete frame and stops when
    // the reader has none left.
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
            // Kept undecoded until activate, the last one winning, so that a phone not yet
            // admitted changes no settings.
            peer->pendingSettings = std::move(frame->payload);
        } else if (frame->type == WireType::hello) {
            std::optional<DisplayHello> hello = DisplayHello::decode(frame->payload);
            // An unreadable hello does not count as a greeting, so the hello timer keeps running.
            if (!hello) continue;
            if (peer->greeted) {
                peer->laterHello = std::move(hello);
                continue;
            }
            peer->greeted = true;
            peer->helloTimer.cancel();
            peer->loggedName = PeerText::shown(hello->name);
            ConnectionLog::note(ConnectionLogLines::named(
                Peer::nameOf(peer->id), peer->loggedName,
                leadingCharacters(PeerText::shown(hello->deviceID), kShownCharacters), hello->mirror.value_or(false)));
            // True marks the first hello, from a peer still waiting; activate and handle pass
            // false for later ones.
            onHello(*hello, true, peer->id, *peer->identity);
        }
    }
}

// MARK: - Admission

void DisplayServer::authorize(int id, SerialQueue& replyQueue, std::function<void(bool)> completion)
{
    // The reply queue is held by reference and must outlive this work. The completion runs there,
    // with false if the server is gone.
    queue_->async([weakSelf = weak_from_this(), id, &replyQueue, completion = std::move(completion)] {
        auto self = weakSelf.lock();
        const bool admitted = self && self->authorizeNow(id);
        replyQueue.async([completion, admitted] { completion(admitted); });
    });
}

bool DisplayServer::authorizeNow(int id)
{
    // Admitting the active phone again succeeds without resetting its session.
    if (active_ && active_->id == id) return true;
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    std::shared_ptr<Peer> peer = it->second;
    // Taken out by hand, not through leavePending, which would report a greeted peer as gone.
    pending_.erase(it);
    room_.leave(id);
    activate(peer);
    return true;
}

void DisplayServer::activate(const std::shared_ptr<Peer>& peer)
{
    if (std::optional<Endpoint> remote = peer->connection->remoteEndpoint()) {
        setWired(isLoopback(remote->host));
    }
    ConnectionLog::note(ConnectionLogLines::usedAsAdmitted(Peer::nameOf(peer->id)));

    // From now on the phone may send whatever a session needs.
    peer->link->setSecuredRecordLimit(RecordReader::kSecuredLimit);
    peer->reader.setMaxPayload(WireReader::kMaxPayload);

    std::shared_ptr<Peer> old = std::move(active_);
    active_ = peer;
    waitingForKey_ = false;
    // These counts belong to one connection. Completions still due from the old phone are ignored
    // by write, so they cannot lower the new counts.
    inFlight_ = 0;
    bytesInFlight_ = 0;
    unacked_ = 0;
    acksSeen_ = false;
    {
        std::lock_guard lock(behindLock_);
        // Set directly rather than through updateBehind, so a change of phone does not call
        // onCaughtUp.
        behindValue_ = false;
    }
    // The replaced phone is neither active nor pending any more: its end is not reported.
    if (old) old->connection->cancel();

    // Written before the held settings and hello are delivered, so it precedes anything those
    // callbacks send.
    if (std::optional<Bytes> welcome = services_.mac.encode()) write(WireType::welcome, *welcome);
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
        // An id that has left or was already admitted is ignored, so deny never closes the active
        // phone.
        if (it == self->pending_.end()) return;
        std::shared_ptr<Peer> peer = it->second;
        self->pending_.erase(it);
        self->room_.leave(id);
        ConnectionLog::note(ConnectionLogLines::refused(Peer::nameOf(id)));
        self->refuse(peer);
    });
}

void DisplayServer::refuse(const std::shared_ptr<Peer>& peer)
{
    // Sent straight on the link, not counted in flight; the connection closes once it is out,
    // or after a short while when the peer does not read it. The timer keeps the connection
    // until then; the completion, kept by the connection, holds it weakly.
    std::shared_ptr<Connection> connection = peer->connection;
    // The completion ignores its error, because a failed send should close the connection too.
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
        // Collected first, because leavePending erases from the map being walked. One key may have
        // several connections waiting.
        std::vector<std::shared_ptr<Peer>> refused;
        for (const auto& [id, peer] : self->pending_) {
            if (peer->identity && peer->identity->key == key) refused.push_back(peer);
        }
        for (const auto& peer : refused) {
            self->leavePending(peer);
            self->refuse(peer);
        }
        if (self->active_ && self->active_->identity && self->active_->identity->key == key) {
            ConnectionLog::note(ConnectionLogLines::closedAsRevoked(Peer::nameOf(self->active_->id)));
            // active_ is left in place, so that when the link reports its end, ended still
            // recognises the phone and calls onDisconnect.
            self->refuse(self->active_);
        }
    });
}

}  // namespace quarn
