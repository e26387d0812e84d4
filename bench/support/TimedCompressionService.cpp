/*
 * Wraps each session of the inner service so that its outputs can be matched to the grab time of
 * their frame. Frames go in unchanged, and the presentation time travels with them in the output
 * callback.
 */
#include "support/TimedCompressionService.hpp"

namespace quarn::bench {
namespace {

class TimedSession final : public CompressionSession {
public:
    TimedSession(std::shared_ptr<CompressionSession> inner,
                 std::function<void(double grabTime, const EncodedSample& sample)> onOutput)
        : inner_(std::move(inner)), onOutput_(std::move(onOutput))
    {}
    void encodeFrame(std::shared_ptr<const PixelBuffer> frame, double presentationTime, bool forceKeyFrame,
                     OutputHandler output) override
    {
        // The callback holds its own copies, so it needs nothing from this object when the output
        // comes later.
        inner_->encodeFrame(std::move(frame), presentationTime, forceKeyFrame,
                            [onOutput = onOutput_, presentationTime, output = std::move(output)](EncodedSample sample) {
                                // Set first, so that both calls below can read it on this thread;
                                // onOutput must see the sample before it is moved away.
                                TimedCompressionService::outputGrabTime = presentationTime;
                                if (onOutput) onOutput(presentationTime, sample);
                                output(std::move(sample));
                            });
    }
    void setAverageBitrate(std::int64_t bitsPerSecond) override { inner_->setAverageBitrate(bitsPerSecond); }
    void invalidate() override { inner_->invalidate(); }

private:
    std::shared_ptr<CompressionSession> inner_;
    std::function<void(double grabTime, const EncodedSample& sample)> onOutput_;
};

}  // namespace

thread_local double TimedCompressionService::outputGrabTime = 0;

std::shared_ptr<CompressionSession> TimedCompressionService::makeSession(const CompressionSettings& settings)
{
    auto inner = inner_.makeSession(settings);
    // The session copies onOutput here, so a later change does not reach it.
    return inner ? std::make_shared<TimedSession>(std::move(inner), onOutput) : nullptr;
}

}  // namespace quarn::bench
