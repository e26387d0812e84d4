/*
 * Hands frames from callers to one encoding thread through a single waiting slot guarded by a
 * mutex. encodeFrame fills the slot, run empties it, and encodeOne brings the encoder to the
 * wanted bitrate before encoding and passing each packet to the frame's handler. The encoder
 * itself is used without the lock, so only that thread may touch it once the session exists.
 */
#include "platform/ffmpeg/FfmpegCompressionSession.hpp"

#include "platform/ffmpeg/AnnexB.hpp"
#include "platform/ffmpeg/FfmpegEncoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <pthread.h>

namespace quarn::ffmpeg {

namespace {
// Linux limits thread names to 15 characters and refuses longer ones.
constexpr const char* kThreadName = "quarn.encoder";
}

std::shared_ptr<FfmpegCompressionSession> FfmpegCompressionSession::open(const CompressionSettings& settings,
                                                                         const FfmpegEncoder::Report& report)
{
    // The encoder opens before any thread starts, so a failure leaves nothing to stop.
    auto encoder = FfmpegEncoder::open(settings, report);
    if (!encoder) return nullptr;
    auto shared = std::make_shared<Shared>();
    shared->settings = settings;
    shared->wantedBitrate = settings.averageBitrate;
    shared->encoder = std::move(encoder);
    return std::shared_ptr<FfmpegCompressionSession>(new FfmpegCompressionSession(std::move(shared)));
}

FfmpegCompressionSession::FfmpegCompressionSession(std::shared_ptr<Shared> shared) : shared_(std::move(shared))
{
    // Captures the shared state, not `this`, because the thread can outlive the session object.
    thread_ = std::thread([shared = shared_] {
        pthread_setname_np(pthread_self(), kThreadName);
        run(shared);
    });
}

FfmpegCompressionSession::~FfmpegCompressionSession()
{
    // Must come before the join, since run returns only once invalidated is set.
    invalidate();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // dropped by its own output handler: the thread ends after this frame
    } else {
        thread_.join();
    }
}

void FfmpegCompressionSession::encodeFrame(std::shared_ptr<const PixelBuffer> frame, double presentationTime,
                                           bool forceKeyFrame, OutputHandler output)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->invalidated) return;
        // Replacing a waiting frame drops its handler uncalled, but not its key-frame request: if
        // a forced frame waits and an unforced one arrives, the new one is encoded as forced.
        bool inherited = shared_->waiting && shared_->waiting->forceKeyFrame;
        shared_->waiting = Waiting{std::move(frame), presentationTime, forceKeyFrame || inherited, std::move(output)};
    }
    shared_->wake.notify_one();
}

void FfmpegCompressionSession::setAverageBitrate(std::int64_t bitsPerSecond)
{
    if (bitsPerSecond < 1) return;
    std::lock_guard lock(shared_->mutex);
    // No wake-up: the thread reads the bitrate along with the next frame.
    shared_->wantedBitrate = bitsPerSecond;
}

// Drops the waiting frame and ends the thread. A frame already taken by run is still encoded, so
// its handler may be called after this returns.
void FfmpegCompressionSession::invalidate()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->invalidated = true;
        shared_->waiting.reset();
    }
    shared_->wake.notify_one();
}

void FfmpegCompressionSession::run(const std::shared_ptr<Shared>& shared)
{
    for (;;) {
        Waiting job;
        std::int64_t bitrate = 0;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->invalidated || shared->waiting; });
            if (shared->invalidated) return;
            job = std::move(*shared->waiting);
            shared->waiting.reset();
            // Read under the same lock as the frame; encoding then runs unlocked, so callers are
            // not held up by it.
            bitrate = shared->wantedBitrate;
        }
        encodeOne(*shared, job, bitrate);
    }
}

void FfmpegCompressionSession::encodeOne(Shared& shared, Waiting& job, std::int64_t bitrate)
{
    if (shared.encoder->averageBitrate() != bitrate) {
        if (shared.encoder->changesBitrateInPlace()) {
            shared.encoder->setAverageBitrate(bitrate);
        } else {
            // Encoders that cannot change it while running start afresh at the new bitrate;
            // their first frame is a key frame with its parameter sets.
            CompressionSettings settings = shared.settings;
            settings.averageBitrate = bitrate;
            // If reopening fails, the old encoder stays in use, and as its bitrate still differs,
            // the next frame tries again.
            if (auto reopened = FfmpegEncoder::open(settings)) shared.encoder = std::move(reopened);
        }
    }
    // Taken after a possible reopening, so samples carry the parameter sets of the encoder that
    // made them.
    const auto& format = shared.encoder->format();
    bool forceKeyFrame = job.forceKeyFrame || shared.keyFrameOwed;
    bool encoded = shared.encoder->encode(job.frame, job.presentationTime, forceKeyFrame, [&](const AVPacket& packet) {
        EncodedSample sample;
        // lengthPrefixed copies the bytes, which the sample needs because the encoder releases the
        // packet after this callback.
        sample.data = lengthPrefixed(std::span<const std::uint8_t>(packet.data, static_cast<std::size_t>(packet.size)));
        sample.isKey = (packet.flags & AV_PKT_FLAG_KEY) != 0;
        sample.format = format;
        if (job.output) job.output(std::move(sample));
    });
    // A failed forced frame passes its request to the next one, and so on until an encode
    // succeeds.
    shared.keyFrameOwed = forceKeyFrame && !encoded;
}

}  // namespace quarn::ffmpeg
