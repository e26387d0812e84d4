#include "transport/DisplayServer.hpp"

#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"
#include "transport/DisplayServerPeer.hpp"
#include "transport/wire/Wire.hpp"

namespace quarn {

namespace {

// Non-key frames are dropped once this many messages are in flight.
constexpr int kCongestedInFlight = 4;

// A phone that leaves this much unread is closed: key frames are sent however many messages are
// in flight, so a phone that acks video it never reads would otherwise grow the queue for ever.
constexpr std::size_t kMaxBytesInFlight = 32 * 1024 * 1024;

// Before the first ack: behind while more than this many messages are in flight.
constexpr int kBehindInFlight = 1;

// After the first ack: behind while more than this many video messages are unacknowledged.
constexpr int kBehindUnacked = 2;

}  // namespace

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
        ConnectionLog::note(ConnectionLogLines::closedForNotReading(Peer::nameOf(stalled->id)));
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

bool DisplayServer::wired() const
{
    std::lock_guard lock(wiredLock_);
    return wiredValue_;
}

void DisplayServer::setWired(bool wired)
{
    std::lock_guard lock(wiredLock_);
    wiredValue_ = wired;
}

}  // namespace quarn
