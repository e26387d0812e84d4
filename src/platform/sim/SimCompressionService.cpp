/*
 * Wraps real encoding sessions so that each frame and bitrate is logged before it is passed on.
 * The service and its sessions share one log, whose mutex guards everything in it, and the getters
 * return copies taken under that mutex.
 */
#include "platform/sim/SimCompressionService.hpp"

#include "platform/ffmpeg/FfmpegCompressionService.hpp"

namespace quarn::sim {

// Shares ownership of the log, so a session can outlive the service that made it.
class SimCompressionService::Session final : public CompressionSession {
public:
    Session(std::shared_ptr<CompressionSession> real, std::shared_ptr<Log> log)
        : real_(std::move(real)), log_(std::move(log))
    {}

    void encodeFrame(std::shared_ptr<const PixelBuffer> frame, double presentationTime, bool forceKeyFrame,
                     OutputHandler output) override
    {
        {
            // The lock ends before the real encoder is called, so an output handler that reads the
            // log can't deadlock on it.
            std::lock_guard lock(log_->mutex);
            log_->submissions.push_back({frame, presentationTime, forceKeyFrame});
        }
        // The frame is moved only now, after the log has taken its weak reference.
        real_->encodeFrame(std::move(frame), presentationTime, forceKeyFrame, std::move(output));
    }

    void setAverageBitrate(std::int64_t bitsPerSecond) override
    {
        {
            std::lock_guard lock(log_->mutex);
            log_->bitrates.push_back(bitsPerSecond);
        }
        real_->setAverageBitrate(bitsPerSecond);
    }

    void invalidate() override { real_->invalidate(); }

private:
    std::shared_ptr<CompressionSession> real_;
    std::shared_ptr<Log> log_;
};

SimCompressionService::SimCompressionService() : real_(std::make_shared<ffmpeg::FfmpegCompressionService>())
{}

std::shared_ptr<CompressionSession> SimCompressionService::makeSession(const CompressionSettings& settings)
{
    // The flags are read only here: clearing one stops new sessions but leaves existing ones
    // running. Codecs other than HEVC go by hasH264.
    bool available = settings.codec == VideoCodec::hevc ? hasHevc.load() : hasH264.load();
    if (!available) return nullptr;
    auto real = real_->makeSession(settings);
    // A session the real service refuses is neither counted nor recorded in lastSettings.
    if (!real) return nullptr;
    {
        std::lock_guard lock(log_->mutex);
        ++log_->sessions;
        log_->lastSettings = settings;
    }
    return std::make_shared<Session>(std::move(real), log_);
}

std::vector<SimCompressionService::Submission> SimCompressionService::submissions() const
{
    std::lock_guard lock(log_->mutex);
    return log_->submissions;
}

std::vector<std::int64_t> SimCompressionService::bitrates() const
{
    std::lock_guard lock(log_->mutex);
    return log_->bitrates;
}

int SimCompressionService::sessionsMade() const
{
    std::lock_guard lock(log_->mutex);
    return log_->sessions;
}

CompressionSettings SimCompressionService::lastSettings() const
{
    std::lock_guard lock(log_->mutex);
    return log_->lastSettings;
}

}  // namespace quarn::sim
