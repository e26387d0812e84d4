#pragma once

#include "platform/CompressionSession.hpp"

#include <functional>
#include <memory>
#include <string>

extern "C" {
struct AVCodec;
struct AVCodecContext;
struct AVBufferRef;
struct AVFrame;
struct AVPacket;
struct SwsContext;
}

namespace quarn::ffmpeg {

// One open libavcodec encoder for one set of settings, used on one thread at a time. H.264
// tries the machine's VAAPI encoder first when it has a render device, then libx264; HEVC is
// VAAPI only.
class FfmpegEncoder {
public:
    // Receives, in English, why each candidate encoder was passed over and which one opened.
    using Report = std::function<void(const std::string& line)>;

    // None when no encoder of that codec opens with these settings. `report`, when set, hears a
    // line for each candidate tried and one for the outcome.
    static std::unique_ptr<FfmpegEncoder> open(const CompressionSettings& settings, const Report& report = {});
    ~FfmpegEncoder();

    FfmpegEncoder(const FfmpegEncoder&) = delete;
    FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

    // The real-time settings every encoder of ours runs with, applied to a context that is not
    // open yet (`hardware` false: the software H.264 encoder). Also used by the benchmark to
    // drive libavcodec directly with the same settings.
    static void configure(AVCodecContext* context, const CompressionSettings& settings, bool hardware);

    // The slice threads the software encoder splits a frame of this size into.
    static int sliceThreads(int width, int height);

    // What the encoders need of the whole process, set once by the program at its start: the
    // encoders' own chatter off (failures are reported through our results instead) and the
    // allocator told to map their large pictures apart (see the source for why).
    static void prepareProcess();

    // The software H.264 encoder (libx264), or none when it is not built in.
    static const AVCodec* softwareH264Encoder();

    std::int64_t averageBitrate() const;
    // Whether the encoder takes a new average bitrate while running (otherwise the owner has to
    // open a new one).
    bool changesBitrateInPlace() const { return changesBitrateInPlace_; }
    void setAverageBitrate(std::int64_t bitsPerSecond);

    const std::shared_ptr<const VideoFormatDescription>& format() const { return format_; }

    // Encodes one frame of the settings' size and hands each packet that comes out to `onPacket`
    // (with the low-latency settings that is exactly this frame). False when the frame could
    // not be encoded. `presentationTime` is in seconds.
    bool encode(const std::shared_ptr<const PixelBuffer>& frame, double presentationTime, bool forceKeyFrame,
                const std::function<void(const AVPacket& packet)>& onPacket);

private:
    FfmpegEncoder() = default;
    // Why the encoder did not open; empty when it did.
    std::string openWith(const AVCodec* codec, const CompressionSettings& settings, bool hardware);
    AVFrame* prepareInput(const std::shared_ptr<const PixelBuffer>& frame);

    CompressionSettings settings_;
    AVCodecContext* context_ = nullptr;
    AVBufferRef* hardwareFrames_ = nullptr;
    SwsContext* toPlanar_ = nullptr;  // for encoders that do not take bi-planar input
    AVFrame* planar_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool changesBitrateInPlace_ = false;
    std::int64_t lastPts_ = 0;
    bool havePts_ = false;
    std::shared_ptr<const VideoFormatDescription> format_;
};

}  // namespace quarn::ffmpeg
