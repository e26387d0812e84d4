/*
 * Wraps a compression session that may be invalidated on one thread while others use it. Callers
 * take their own reference to the session under the lock and work on it outside; finished samples
 * come back through handle, which sends the config ahead of its key frame. Key frame requests meet
 * in one atomic flag, raised by callers or by handle and consumed by the next encode.
 */
#include "display/VideoEncoder.hpp"

#include "base/Call.hpp"

#include <limits>

namespace quarn {

namespace {
constexpr std::size_t kMaxParameterSets = 255;
constexpr std::size_t kMaxParameterSetBytes = 65535;
}  // namespace

std::shared_ptr<VideoEncoder> VideoEncoder::make(CompressionService& service, std::int64_t width, std::int64_t height,
                                                 bool preferHEVC, int fps, std::int64_t bitrate, Handlers handlers)
{
    // Checked while still 64 bits wide, as the casts to int below could otherwise change the size.
    constexpr std::int64_t kMaxSide = std::numeric_limits<std::int32_t>::max();
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
    CompressionSettings settings{static_cast<int>(width), static_cast<int>(height), VideoCodec::hevc, fps, bitrate};
    std::shared_ptr<CompressionSession> session;
    if (preferHEVC) session = service.makeSession(settings);
    bool hevc = session != nullptr;
    if (!session) {
        settings.codec = VideoCodec::h264;
        session = service.makeSession(settings);
    }
    if (!session) return nullptr;
    // The constructor is private, which rules out make_shared; shared ownership is needed for
    // weak_from_this in encode.
    return std::shared_ptr<VideoEncoder>(new VideoEncoder(std::move(session), hevc, std::move(handlers)));
}

VideoEncoder::VideoEncoder(std::shared_ptr<CompressionSession> session, bool isHEVC, Handlers handlers)
    : session_(std::move(session)), isHEVC_(isHEVC), handlers_(std::move(handlers))
{}

VideoEncoder::~VideoEncoder()
{
    invalidate();
}

void VideoEncoder::encode(std::shared_ptr<const PixelBuffer> pixelBuffer, double time)
{
    // The local reference keeps the session alive through the call even if invalidate empties
    // session_ meanwhile, and the lock is not held during encodeFrame.
    std::shared_ptr<CompressionSession> session;
    {
        std::lock_guard lock(sessionLock_);
        session = session_;
    }
    if (!session) return;
    // One atomic step, so a request arriving between reading and clearing is not lost.
    bool forceKey = forceKey_.exchange(false);
    // The weak reference lets the encoder go while frames are in flight; their output is then
    // dropped.
    session->encodeFrame(std::move(pixelBuffer), time, forceKey, [weak = weak_from_this()](EncodedSample sample) {
        if (auto self = weak.lock()) self->handle(std::move(sample));
    });
}

void VideoEncoder::setBitrate(std::int64_t bitsPerSecond)
{
    std::shared_ptr<CompressionSession> session;
    {
        std::lock_guard lock(sessionLock_);
        session = session_;
    }
    if (session) session->setAverageBitrate(bitsPerSecond);
}

void VideoEncoder::requestKeyFrame()
{
    // Stays set until encode takes it, so several requests before the next frame yield one forced
    // key frame.
    forceKey_.store(true);
}

void VideoEncoder::invalidate()
{
    std::shared_ptr<CompressionSession> session;
    {
        // The swap leaves session_ empty, so a repeated call, such as the destructor's, finds
        // nothing to invalidate.
        std::lock_guard lock(sessionLock_);
        session.swap(session_);
    }
    if (session) session->invalidate();
}

std::optional<Bytes> VideoEncoder::parameterSets(const VideoFormatDescription& format)
{
    if (format.parameterSets.size() > kMaxParameterSets) return std::nullopt;
    Bytes payload;
    payload.push_back(static_cast<std::uint8_t>(format.parameterSets.size()));
    for (const Bytes& set : format.parameterSets) {
        if (set.size() > kMaxParameterSetBytes) return std::nullopt;
        // High byte first: a set of 300 bytes is preceded by 1 and 44.
        payload.push_back(static_cast<std::uint8_t>(set.size() >> 8));
        payload.push_back(static_cast<std::uint8_t>(set.size()));
        payload.insert(payload.end(), set.begin(), set.end());
    }
    return payload;
}

void VideoEncoder::handle(EncodedSample sample)
{
    if (sample.isKey) {
        std::optional<Bytes> config = sample.format ? parameterSets(*sample.format) : std::nullopt;
        // A key frame without a format does not block: it goes out with no config and ends any
        // earlier wait.
        awaitingSendableKey_ = sample.format && !config;
        // The picture stays frozen until a key frame whose config fits: ask for one at once
        // rather than waiting for the next periodic one.
        if (awaitingSendableKey_) forceKey_.store(true);
        if (config) call(handlers_.config, std::move(*config), isHEVC_);
    }
    // Holds back the unsendable key frame itself as well as those after it.
    if (awaitingSendableKey_) return;
    call(handlers_.frame, std::move(sample.data), sample.isKey);
}

}  // namespace quarn
