#pragma once

#include <cstddef>

namespace quarn {

// Flow control of what the display server sends its active phone: counts the messages handed to
// the phone's link and not yet written out, and the video the phone has not acknowledged, and
// from them decides which video frames go and whether the stream is behind.
//
// A pure rule: the server tells it every event of one phone (a fresh one for each admitted
// phone) and asks it; it holds no sockets, threads or clocks. Used on one queue.
class VideoFlow {
public:
    // Non-key frames are dropped once this many messages are in flight.
    static constexpr int kCongestedInFlight = 4;
    // A phone that leaves this much unread is closed: key frames are sent however many messages
    // are in flight, so a phone that acks video it never reads would otherwise grow the queue
    // for ever.
    static constexpr std::size_t kMaxBytesInFlight = 32 * 1024 * 1024;
    // Before the first ack: behind while more than this many messages are in flight.
    static constexpr int kBehindInFlight = 1;
    // After the first ack: behind while more than this many video messages are unacknowledged.
    static constexpr int kBehindUnacked = 2;

    // What becomes of a video frame.
    enum class Frame {
        send,
        // Dropped: the stream is congested and resumes with a key frame, asked for now.
        dropAndAskForKey,
        // Dropped: the stream still waits for the key frame already asked for.
        drop,
    };

    // A message of `bytes` is to be handed to the link. False when the phone would then leave
    // more than `kMaxBytesInFlight` unread: it is to be closed, and nothing is counted.
    bool handOver(std::size_t bytes);

    // A message handed over, of `bytes`, has been written out (or has failed).
    void written(std::size_t bytes);

    // A video frame is ready: a key frame always goes; a non-key frame is dropped while
    // `kCongestedInFlight` messages are in flight, and then until the next key frame. A frame
    // that goes counts as unacknowledged; the caller hands it over next.
    Frame video(bool isKey);

    // The phone has acknowledged a video frame.
    void acked();

    // Until the phone's first ack, more than `kBehindInFlight` messages are in flight; after
    // it, more than `kBehindUnacked` video messages are unacknowledged.
    bool behind() const;

    // A video frame sent is not acknowledged yet.
    bool awaitingAck() const { return unacked_ > 0; }

private:
    int inFlight_ = 0;
    std::size_t bytesInFlight_ = 0;
    int unacked_ = 0;
    bool acksSeen_ = false;
    bool waitingForKey_ = false;
};

}  // namespace quarn
