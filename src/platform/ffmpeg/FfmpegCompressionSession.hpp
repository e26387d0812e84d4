#pragma once

#include "platform/CompressionSession.hpp"
#include "platform/ffmpeg/FfmpegEncoder.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quarn::ffmpeg {

// A compression session on libavcodec. Frames are encoded on the session's own output thread
// ("quarn.encoder"); at most one frame waits for it, a newer one replaces it (and inherits
// its forced key frame).
class FfmpegCompressionSession final : public CompressionSession {
public:
    // None when no encoder of the settings' codec opens. `report` hears how the encoder was
    // chosen (the reopenings at bitrate changes are not told).
    static std::shared_ptr<FfmpegCompressionSession> open(const CompressionSettings& settings,
                                                          const FfmpegEncoder::Report& report = {});
    ~FfmpegCompressionSession() override;

    void encodeFrame(std::shared_ptr<const PixelBuffer> frame, double presentationTime, bool forceKeyFrame,
                     OutputHandler output) override;
    void setAverageBitrate(std::int64_t bitsPerSecond) override;
    void invalidate() override;

private:
    struct Waiting {
        std::shared_ptr<const PixelBuffer> frame;
        double presentationTime = 0;
        bool forceKeyFrame = false;
        OutputHandler output;
    };
    // What the output thread works on; it keeps this alive until it ends, so the session may
    // be dropped from any thread, its output thread included.
    struct Shared {
        CompressionSettings settings;
        std::mutex mutex;
        std::condition_variable wake;
        std::optional<Waiting> waiting;
        std::int64_t wantedBitrate = 0;
        bool invalidated = false;
        // Output thread only.
        std::unique_ptr<FfmpegEncoder> encoder;
        bool keyFrameOwed = false;  // a forced key frame whose frame failed to encode
    };

    explicit FfmpegCompressionSession(std::shared_ptr<Shared> shared);
    static void run(const std::shared_ptr<Shared>& shared);
    static void encodeOne(Shared& shared, Waiting& job, std::int64_t bitrate);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace quarn::ffmpeg
