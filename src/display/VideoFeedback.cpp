/*
 * Passes the video stream's requests to the current encoder and capture, held as weak pointers
 * that `feed` swaps under the mutex the requests also take.
 */
#include "display/VideoFeedback.hpp"

#include "display/ScreenCapture.hpp"
#include "display/VideoEncoder.hpp"

namespace quarn {

void VideoFeedback::feed(std::weak_ptr<VideoEncoder> encoder, std::weak_ptr<ScreenCapture> capture)
{
    std::lock_guard lock(mutex_);
    encoder_ = std::move(encoder);
    capture_ = std::move(capture);
}

void VideoFeedback::needKeyFrame() const
{
    std::unique_lock lock(mutex_);
    std::shared_ptr<VideoEncoder> encoder = encoder_.lock();
    std::shared_ptr<ScreenCapture> capture = capture_.lock();
    // Released before the calls, so neither runs under the mutex; the shared pointers keep both
    // objects alive meanwhile.
    lock.unlock();
    if (encoder) encoder->requestKeyFrame();
    if (capture) capture->refresh();
}

void VideoFeedback::caughtUp() const
{
    std::unique_lock lock(mutex_);
    std::shared_ptr<ScreenCapture> capture = capture_.lock();
    lock.unlock();
    if (capture) capture->caughtUp();
}

}  // namespace quarn
