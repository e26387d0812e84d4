#pragma once

#include "platform/CompressionSession.hpp"
#include "platform/ffmpeg/FfmpegEncoder.hpp"

namespace quarn::ffmpeg {

// Compression sessions on FFmpeg's libavcodec: VAAPI where the machine has a render device,
// libx264 otherwise for H.264; HEVC only through VAAPI.
class FfmpegCompressionService final : public CompressionService {
public:
    // `report`, when set, hears for each session which encoder was chosen and why each other
    // candidate was passed over.
    explicit FfmpegCompressionService(FfmpegEncoder::Report report = {}) : report_(std::move(report)) {}

    std::shared_ptr<CompressionSession> makeSession(const CompressionSettings& settings) override;

private:
    FfmpegEncoder::Report report_;
};

}  // namespace quarn::ffmpeg
