#include "display/ScreenCapture.hpp"

#include "display/JpegSnapshot.hpp"

#include <algorithm>
#include <utility>

namespace quarn {

namespace {

constexpr std::int64_t kStandardCeiling = 20'000'000;
constexpr std::int64_t kHighCeiling = 80'000'000;
constexpr std::int64_t kFloor = 3'000'000;
constexpr double kWindowSeconds = 1.0;
// Frames held back in one window that make the bitrate fall.
constexpr int kCongestedSkips = 7;
// Calm windows in a row from which on every calm window raises the bitrate.
constexpr int kCalmWindowsToRaise = 2;
constexpr double kMaxFramesPerSecond = 60;
constexpr int kQueueDepth = 5;

}  // namespace

ScreenCapture::Failure::Failure(Case which) : std::runtime_error("display not found"), which_(which)
{}

std::int64_t ScreenCapture::maxBitrate(VideoQuality quality, const std::function<bool()>& isWired)
{
    if (quality == VideoQuality::standard) return kStandardCeiling;
    if (quality == VideoQuality::high) return kHighCeiling;
    return isWired && isWired() ? kHighCeiling : kStandardCeiling;
}

std::shared_ptr<ScreenCapture> ScreenCapture::start(const std::shared_ptr<ScreenCaptureService>& service,
                                                    std::uint32_t displayID, int width, int height,
                                                    std::shared_ptr<VideoEncoder> encoder,
                                                    std::function<bool()> isBehind, std::function<bool()> isWired,
                                                    std::function<VideoQuality()> quality,
                                                    std::shared_ptr<SerialQueue> queue, const Clock& mediaClock)
{
    if (!service) throw ScreenCaptureError("this desktop offers no screen capture");
    std::vector<std::uint32_t> displays = service->shareableDisplays();
    if (std::find(displays.begin(), displays.end(), displayID) == displays.end()) {
        throw Failure(Failure::Case::displayNotFound);
    }
    CaptureConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    configuration.minimumFrameInterval = 1.0 / kMaxFramesPerSecond;
    configuration.queueDepth = kQueueDepth;
    configuration.showsCursor = true;
    std::shared_ptr<CaptureStream> stream = service->makeStream(displayID, configuration);

    std::shared_ptr<ScreenCapture> capture(new ScreenCapture(
        stream, std::move(encoder), std::move(isBehind), std::move(isWired), std::move(quality), queue, mediaClock));
    capture->bitrate_ = capture->ceiling() / 2;
    capture->windowStartSeconds_ = mediaClock.uptime();
    capture->encoder_->setBitrate(capture->bitrate_);

    stream->addOutput(queue, [weak = std::weak_ptr<ScreenCapture>(capture)](const CapturedFrame& frame) {
        if (auto self = weak.lock()) self->didOutput(frame);
    });
    stream->startCapture();
    return capture;
}

ScreenCapture::ScreenCapture(std::shared_ptr<CaptureStream> stream, std::shared_ptr<VideoEncoder> encoder,
                             std::function<bool()> isBehind, std::function<bool()> isWired,
                             std::function<VideoQuality()> quality, std::shared_ptr<SerialQueue> queue,
                             const Clock& mediaClock)
    : stream_(std::move(stream)),
      encoder_(std::move(encoder)),
      isBehind_(std::move(isBehind)),
      isWired_(std::move(isWired)),
      quality_(std::move(quality)),
      queue_(std::move(queue)),
      mediaClock_(mediaClock)
{}

void ScreenCapture::stop()
{
    stream_->stopCapture();
    queue_->async([self = shared_from_this()] {
        self->pending_.reset();
        self->latest_.reset();
    });
    encoder_->invalidate();
}

void ScreenCapture::caughtUp()
{
    queue_->async([self = shared_from_this()] { self->resumeFrames(); });
}

void ScreenCapture::refresh()
{
    queue_->async([self = shared_from_this()] { self->stream_->refreshFrame(); });
}

void ScreenCapture::resumeFrames()
{
    // A picture that changed while frames were held back is grabbed now, fresher than the held
    // frame, which it replaces.
    bool fresherFollows = stream_->releaseFrames();
    if (!pending_) return;
    Held held = std::move(*pending_);
    pending_.reset();
    if (!fresherFollows) encoder_->encode(std::move(held.buffer), held.time);
}

void ScreenCapture::snapshot(std::function<void(std::optional<Bytes>)> completion)
{
    if (snapshotPending_.exchange(true)) return;
    queue_->async([self = shared_from_this(), completion = std::move(completion)] {
        std::optional<Bytes> jpeg = self->latest_ ? jpegSnapshot(*self->latest_) : std::nullopt;
        self->snapshotPending_ = false;
        completion(std::move(jpeg));
    });
}

void ScreenCapture::didOutput(const CapturedFrame& frame)
{
    if (frame.status == CaptureFrameStatus::withheld) {
        // No longer behind without having been told (the server caught up before this capture
        // was wired to hear it): the picture must not stay frozen.
        if (!isBehind_ || !isBehind_()) {
            resumeFrames();
            return;
        }
        // A frame the stream did not grab because it was held back counts as one held back.
        adjustBitrate();
        ++skipped_;
        return;
    }
    if (frame.status != CaptureFrameStatus::complete || !frame.pixelBuffer) return;
    latest_ = frame.pixelBuffer;
    adjustBitrate();
    if (isBehind_ && isBehind_()) {
        // Only the newest frame is kept: the phone gets the freshest picture once it catches up.
        // Until then the stream grabs and converts nothing that could not be sent.
        pending_ = Held{frame.pixelBuffer, frame.presentationTime};
        ++skipped_;
        stream_->holdFrames();
        return;
    }
    pending_.reset();
    encoder_->encode(frame.pixelBuffer, frame.presentationTime);
}

std::int64_t ScreenCapture::ceiling() const
{
    return maxBitrate(quality_(), isWired_);
}

void ScreenCapture::adjustBitrate()
{
    double now = mediaClock_.uptime();
    if (now - windowStartSeconds_ < kWindowSeconds) return;
    windowStartSeconds_ = now;
    std::int64_t ceiling = this->ceiling();
    // The ceiling first, so a lowered quality setting takes effect at this window's end.
    if (bitrate_ > ceiling) {
        bitrate_ = ceiling;
        encoder_->setBitrate(bitrate_);
    }
    if (skipped_ >= kCongestedSkips) {
        bitrate_ = std::max(kFloor, bitrate_ * 7 / 10);
        calmWindows_ = 0;
        encoder_->setBitrate(bitrate_);
    } else if (skipped_ > 0) {
        calmWindows_ = 0;
    } else {
        ++calmWindows_;
        if (calmWindows_ >= kCalmWindowsToRaise && bitrate_ < ceiling) {
            bitrate_ = std::min(ceiling, bitrate_ * 12 / 10);
            encoder_->setBitrate(bitrate_);
        }
    }
    skipped_ = 0;
}

}  // namespace quarn
