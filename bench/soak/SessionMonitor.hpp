#pragma once

#include "base/Bytes.hpp"
#include "transport/wire/WireReader.hpp"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace quarn::bench {

// Follows every message of a live session from both ends and joins them in order: the Mac's
// end of the connection tells when each message is handed over and written, the phone tells
// what each one was. From that it checks, per message:
//
// - the flow-control bound: a non-key video frame is handed over only while fewer than
//   `kCongestedInFlight` messages are in flight (counted from hand-over to written, which never
//   counts more than the display server itself does);
// - video order: each video frame the phone gets was encoded after the one before it (frames
//   are recognised by their bytes, as the encoder put them out);
// - latency: from a change of the picture (`changed`) to the moment the phone read the last
//   byte of the first message showing it (where the reference's clock stops too): a change whose
//   own frame was never delivered counts until the frame that carried it on;
// - recovery: after frames were dropped (encoded but never delivered), the time from the first
//   frame delivered to the first key frame delivered; and, after `markRecovery`, whether the
//   phone can decode the first video frame it reads: a key frame, or a frame that follows the
//   one before it with nothing lost between them (it refers only to frames the phone has).
//
// `encoded` runs on the encoder's output thread, `handedOver` on the sender's, `written` on the
// connection's, `received` on the phone's and `changed` on the drawer's; the rest on any thread.
class SessionMonitor {
public:
    static constexpr int kCongestedInFlight = 4;

    // Room for this many latency samples is made now, so that the samples do not show up as
    // growth in the memory figures.
    explicit SessionMonitor(std::size_t expectedFrames);

    // The picture changed at `at` (seconds of uptime, once drawn); in time order.
    void changed(double at);
    void encoded(double grabTime, const Bytes& sample);
    void handedOver(bool hasCompletion);
    void written();
    void received(const WireReader::Frame& frame);
    // On the phone's thread, before `received`: the phone reads at full speed again from the
    // message it is about to be given on.
    void markRecovery();

    struct Figures {
        long messages = 0;
        long videoFrames = 0;
        long keyFrames = 0;
        long droppedBeforeThePhone = 0;  // encoded but never delivered (flow control, superseded)
        long outOfOrder = 0;             // delivered after a later frame, or never encoded
        long overBound = 0;              // non-key frames handed over at or above the bound
        int maxInFlight = 0;             // at any hand-over
        int maxInFlightNonKey = 0;       // at the hand-over of a non-key video frame
        std::vector<double> latencies;   // seconds, change to last byte read by the phone
        long congestions = 0;            // runs of dropped frames
        long resumedWithKey = 0;         // of them, the first frame delivered after was a key frame
        double slowestKeyAfterDrop = 0;  // seconds from the first frame after a drop to a key frame
        double slowestDropToKey = 0;     // seconds from the grab of the first dropped frame to
                                         // the grab of the key frame that ended the drops
        // Times are the phone's, as it read each message.
        std::optional<double> recoveryAt;
        std::optional<double> firstFrameAfterRecovery;
        std::optional<double> firstKeyFrameAfterRecovery;
        bool firstFrameAfterRecoveryIsKey = false;
        long lostBeforeFirstFrameAfterRecovery = 0;  // encoded frames never delivered just before it
    };
    Figures figures() const;

    // Counts so far, cheap enough to take between phases.
    struct Progress {
        long videoFrames = 0;
        long keyFrames = 0;
        std::size_t latencySamples = 0;
    };
    Progress progress() const;

private:
    struct Message {
        double handedAt = 0;
        double readAt = 0;  // the phone had read its last byte
        bool afterRecovery = false;
        int inFlight = 0;
        std::optional<double> writtenAt;
        std::optional<WireReader::Frame> seen;
        std::optional<double> grabTime;
        std::optional<double> droppedBeforeGrab;  // grab time of the first frame dropped before it
        long droppedBefore = 0;                   // how many were dropped just before it
    };
    struct Output {
        double grabTime;
        std::size_t hash;
    };

    void settle();
    void account(const Message& message);

    mutable std::mutex mutex_;
    std::deque<Output> outputs_;
    std::deque<double> changes_;  // not yet shown by a delivered frame
    std::deque<bool> unwritten_;  // per send handed over and not written: has a completion
    std::deque<Message> messages_;
    std::size_t writtenInQueue_ = 0;  // how many of `messages_` (from the front) are written
    std::size_t seenInQueue_ = 0;     // how many of `messages_` (from the front) the phone has seen
    int inFlight_ = 0;
    std::optional<double> lastGrab_;
    bool recovered_ = false;  // messages the phone reads from now on are after recovery
    // Since a drop, until a key frame: when the first frame after the drop was handed over, and
    // the grab time of the first dropped frame.
    std::optional<std::pair<double, double>> recovering_;
    Figures figures_;
};

}  // namespace quarn::bench
