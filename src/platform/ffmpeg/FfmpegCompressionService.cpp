#include "platform/ffmpeg/FfmpegCompressionService.hpp"

#include "platform/ffmpeg/FfmpegCompressionSession.hpp"

extern "C" {
#include <libavutil/log.h>
}

namespace quarn::ffmpeg {

FfmpegCompressionService::FfmpegCompressionService()
{
    // The encoders' own chatter (versions, statistics, a codec that will not open) would mix
    // into the program's standard error; failures are reported through our results instead.
    av_log_set_level(AV_LOG_QUIET);
}

std::shared_ptr<CompressionSession> FfmpegCompressionService::makeSession(const CompressionSettings& settings)
{
    return FfmpegCompressionSession::open(settings);
}

}  // namespace quarn::ffmpeg
