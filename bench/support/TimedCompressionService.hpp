#pragma once

#include "platform/CompressionSession.hpp"
#include "platform/ffmpeg/FfmpegCompressionService.hpp"

#include <functional>
#include <memory>

namespace quarn::bench {

// Passes frames to libavcodec's sessions and tells, on the output thread, the presentation time
// (the grab time) of the frame whose output is being handed on.
class TimedCompressionService final : public CompressionService {
public:
    std::shared_ptr<CompressionSession> makeSession(const CompressionSettings& settings) override;

    // Set before any session is made; called on the output thread with each output before it is
    // handed on, beside the grab time of its frame.
    std::function<void(double grabTime, const EncodedSample& sample)> onOutput;

    // The grab time of the frame being handed to the encoder's output callbacks.
    static thread_local double outputGrabTime;

private:
    ffmpeg::FfmpegCompressionService inner_;
};

}  // namespace quarn::bench
