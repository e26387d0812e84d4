/*
 * Tracks the messages and video frames on their way to one phone. handOver and written move the
 * in-flight counts, video and acked the unacknowledged count; video and behind decide from them.
 */
#include "transport/VideoFlow.hpp"

#include <algorithm>

namespace quarn {

bool VideoFlow::handOver(std::size_t bytes)
{
    if (bytesInFlight_ + bytes > kMaxBytesInFlight) return false;
    ++inFlight_;
    bytesInFlight_ += bytes;
    return true;
}

void VideoFlow::written(std::size_t bytes)
{
    --inFlight_;
    bytesInFlight_ -= bytes;
}

VideoFlow::Frame VideoFlow::video(bool isKey)
{
    if (isKey) {
        waitingForKey_ = false;
    } else if (waitingForKey_) {
        return Frame::drop;
    } else if (inFlight_ >= kCongestedInFlight) {
        // Drop rather than queue; the stream resumes only with a key frame.
        waitingForKey_ = true;
        return Frame::dropAndAskForKey;
    }
    ++unacked_;
    return Frame::send;
}

void VideoFlow::acked()
{
    acksSeen_ = true;
    // Held at zero, so a surplus ack cannot offset frames sent later.
    unacked_ = std::max(unacked_ - 1, 0);
}

bool VideoFlow::behind() const
{
    return acksSeen_ ? unacked_ > kBehindUnacked : inFlight_ > kBehindInFlight;
}

}  // namespace quarn
