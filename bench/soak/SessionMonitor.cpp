/*
 * Joins two reports about one message, that it was written and that the phone read it, and turns
 * the pair into figures. `handedOver` appends to `messages_`; `written` and `received` move along
 * that queue with a cursor each, so both rely on being called in sending order. `settle` takes a
 * message off the front once both cursors have passed it, and `account` then does the counting.
 * Encoded frames wait in `outputs_` until a video message matches one by hash. The reports come
 * from different threads, so they lock `mutex_`, and `settle` and `account` run with it held.
 */
#include "soak/SessionMonitor.hpp"

#include "base/Clock.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

namespace quarn::bench {
namespace {

double now()
{
    return Clock::system().uptime();
}

std::size_t hashOf(const std::uint8_t* data, std::size_t size)
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace

SessionMonitor::SessionMonitor(std::size_t expectedFrames)
{
    // Written once, so that its pages are resident from the start: memory reserved and only
    // filled as the samples come would show as growth.
    figures_.latencies.resize(expectedFrames);
    // `clear` keeps the capacity, so `account` can append up to `expectedFrames` samples without
    // reallocating.
    figures_.latencies.clear();
}

void SessionMonitor::changed(double at)
{
    std::lock_guard lock(mutex_);
    changes_.push_back(at);
}

void SessionMonitor::encoded(double grabTime, const Bytes& sample)
{
    std::lock_guard lock(mutex_);
    outputs_.push_back({grabTime, hashOf(sample.data(), sample.size())});
}

void SessionMonitor::handedOver(bool hasCompletion)
{
    std::lock_guard lock(mutex_);
    // Queued for handshake records too: `written` is not told which send it reports, so it takes
    // the oldest flag.
    unwritten_.push_back(hasCompletion);
    // Handshake records carry no completion and are no messages of the session.
    if (!hasCompletion) return;
    ++inFlight_;
    Message message;
    message.handedAt = now();
    message.inFlight = inFlight_;
    messages_.push_back(std::move(message));
}

void SessionMonitor::written()
{
    std::lock_guard lock(mutex_);
    if (unwritten_.empty()) return;
    const bool message = unwritten_.front();
    unwritten_.pop_front();
    if (!message) return;
    --inFlight_;
    messages_[writtenInQueue_++].writtenAt = now();
    settle();
}

void SessionMonitor::received(const WireReader::Frame& frame)
{
    std::lock_guard lock(mutex_);
    // The phone can read a message before its writer is told that it was written, never before
    // it was handed over.
    if (seenInQueue_ >= messages_.size()) return;
    Message& message = messages_[seenInQueue_++];
    message.seen = frame;
    message.readAt = now();
    message.afterRecovery = recovered_;
    if (frame.type == WireType::video && !frame.payload.empty()) {
        // Byte 0 is the key flag that `account` tests, not part of the sample `encoded` hashed.
        const std::size_t hash = hashOf(frame.payload.data() + 1, frame.payload.size() - 1);
        auto match = std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.hash == hash; });
        if (match != outputs_.end()) {
            message.grabTime = match->grabTime;
            // Outputs ahead of the match were dropped. With A, B, C queued and C read,
            // `droppedBefore` is 2, the grab time kept is A's, and the queue ends empty.
            if (match != outputs_.begin()) message.droppedBeforeGrab = outputs_.front().grabTime;
            message.droppedBefore = match - outputs_.begin();
            figures_.droppedBeforeThePhone += message.droppedBefore;
            outputs_.erase(outputs_.begin(), match + 1);
        }
        // The video bytes are no longer needed.
        message.seen->payload.resize(1);
    } else {
        message.seen->payload.clear();
    }
    settle();
}

void SessionMonitor::markRecovery()
{
    std::lock_guard lock(mutex_);
    recovered_ = true;
    figures_.recoveryAt = now();
}

SessionMonitor::Figures SessionMonitor::figures() const
{
    std::lock_guard lock(mutex_);
    return figures_;
}

SessionMonitor::Progress SessionMonitor::progress() const
{
    std::lock_guard lock(mutex_);
    return {figures_.videoFrames, figures_.keyFrames, figures_.latencies.size()};
}

void SessionMonitor::settle()
{
    while (!messages_.empty() && messages_.front().writtenAt && messages_.front().seen) {
        account(messages_.front());
        messages_.pop_front();
        // Both cursors count from the front, so they move back with the pop; the loop condition
        // means each is at least 1 here.
        --writtenInQueue_;
        --seenInQueue_;
    }
}

void SessionMonitor::account(const Message& message)
{
    ++figures_.messages;
    figures_.maxInFlight = std::max(figures_.maxInFlight, message.inFlight);
    if (message.seen->type != WireType::video) return;
    const bool isKey = !message.seen->payload.empty() && message.seen->payload[0] == 1;
    ++figures_.videoFrames;
    if (isKey) {
        ++figures_.keyFrames;
    } else {
        figures_.maxInFlightNonKey = std::max(figures_.maxInFlightNonKey, message.inFlight);
        // `inFlight` includes this frame: 4 means three others were unwritten and passes, 5 means
        // four were and counts as over.
        if (message.inFlight > kCongestedInFlight) ++figures_.overBound;
    }
    if (message.droppedBeforeGrab) {
        ++figures_.congestions;
        figures_.resumedWithKey += isKey;
        // A further drop before a key frame keeps the first start. Set before the key test below,
        // so a key frame that itself follows the drop gives a delay of 0.
        if (!recovering_) recovering_ = {message.handedAt, *message.droppedBeforeGrab};
    }
    if (recovering_ && isKey) {
        figures_.slowestKeyAfterDrop = std::max(figures_.slowestKeyAfterDrop, message.handedAt - recovering_->first);
        if (message.grabTime) {
            figures_.slowestDropToKey = std::max(figures_.slowestDropToKey, *message.grabTime - recovering_->second);
        }
        recovering_.reset();
    }
    // A frame delivered after a later one has no grab time either, as the later match erased its
    // output. It leaves `lastGrab_` alone and adds no latency sample.
    if (!message.grabTime || (lastGrab_ && *message.grabTime <= *lastGrab_)) {
        ++figures_.outOfOrder;
    } else {
        // The frame shows every change since the grab of the one before it; the oldest of them
        // has waited longest (a frame of the cursor alone waits from its grab).
        while (!changes_.empty() && lastGrab_ && changes_.front() <= *lastGrab_) changes_.pop_front();
        double since = *message.grabTime;
        if (!changes_.empty() && changes_.front() <= *message.grabTime) since = changes_.front();
        lastGrab_ = message.grabTime;
        figures_.latencies.push_back(message.readAt - since);
    }
    if (message.afterRecovery) {
        // Messages settle in queue order, so the first to get here is the first video frame read
        // after the mark.
        if (!figures_.firstFrameAfterRecovery) {
            figures_.firstFrameAfterRecovery = message.readAt;
            figures_.firstFrameAfterRecoveryIsKey = isKey;
            figures_.lostBeforeFirstFrameAfterRecovery = message.droppedBefore;
        }
        if (isKey && !figures_.firstKeyFrameAfterRecovery) figures_.firstKeyFrameAfterRecovery = message.readAt;
    }
}

}  // namespace quarn::bench
