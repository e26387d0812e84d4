#pragma once

#include "platform/CompressionSession.hpp"

namespace quarn::ffmpeg {

// Compression sessions on FFmpeg's libavcodec: VAAPI where the machine has a device,
// libx264 and libx265 otherwise.
class FfmpegCompressionService final : public CompressionService {
public:
    std::shared_ptr<CompressionSession> makeSession(const CompressionSettings& settings) override;
};

}  // namespace quarn::ffmpeg
