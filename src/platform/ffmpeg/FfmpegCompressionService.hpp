#pragma once

#include "platform/CompressionSession.hpp"

namespace quarn::ffmpeg {

// Compression sessions on FFmpeg's libavcodec: VAAPI where the machine has a render device,
// libx264 otherwise for H.264; HEVC only through VAAPI.
class FfmpegCompressionService final : public CompressionService {
public:
    std::shared_ptr<CompressionSession> makeSession(const CompressionSettings& settings) override;
};

}  // namespace quarn::ffmpeg
