/*
 * Opens a session for each request, passing on the stored report; the result is null when no
 * encoder opens.
 */
#include "platform/ffmpeg/FfmpegCompressionService.hpp"

#include "platform/ffmpeg/FfmpegCompressionSession.hpp"

namespace quarn::ffmpeg {

std::shared_ptr<CompressionSession> FfmpegCompressionService::makeSession(const CompressionSettings& settings)
{
    return FfmpegCompressionSession::open(settings, report_);
}

}  // namespace quarn::ffmpeg
