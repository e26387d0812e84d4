#include "platform/ffmpeg/FfmpegEncoder.hpp"

#include "platform/ffmpeg/AnnexB.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

namespace quarn::ffmpeg {

namespace {

// Presentation times go to the encoder in microseconds.
constexpr AVRational kTimeBase{1, 1'000'000};
// Slice threads split one frame, so they add no delay: one for about this many pixels, so that a
// display of a million pixels gets three and a small one one, where more would only add
// overhead. Past four, each thread's wake-up and hand-off costs more than its slice saves: a
// HiDPI phone's 3 million pixels take 4.1 ms a frame on four threads, 6.5 ms on eight.
constexpr int kPixelsPerSliceThread = 400'000;
constexpr int kMaxSliceThreads = 4;
// Frame rates above this are not a screen's (and would overflow the key-frame interval).
constexpr int kMaxFps = 1000;
// A VAAPI encoder is only worth trying when the machine has a render device.
constexpr const char* kRenderDevices = "/dev/dri";
constexpr const char* kSoftwareH264 = "libx264";

struct Candidate {
    const char* name;
    bool hardware;
};

// HEVC is hardware only: a software HEVC encoder needs 13-48 ms for a phone-sized frame on a
// CPU, more than a 60 fps frame may take, and restarts (with a key frame) at every bitrate
// change. Without a hardware one the caller falls back to H.264.
std::vector<Candidate> candidates(VideoCodec codec)
{
    if (codec == VideoCodec::hevc) return {{"hevc_vaapi", true}};
    return {{"h264_vaapi", true}, {kSoftwareH264, false}};
}

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

bool takesBiPlanar(const AVCodec* codec)
{
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_NV12) return true;
    }
    return false;
}

// A frame that refers to the pixel buffer's planes and keeps the buffer alive for as long
// as libavcodec holds a reference: no pixel is copied.
FramePtr wrap(const std::shared_ptr<const PixelBuffer>& buffer)
{
    FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = AV_PIX_FMT_NV12;
    frame->width = buffer->width();
    frame->height = buffer->height();
    frame->data[0] = const_cast<std::uint8_t*>(buffer->luma());
    frame->data[1] = const_cast<std::uint8_t*>(buffer->chroma());
    frame->linesize[0] = static_cast<int>(buffer->lumaStride());
    frame->linesize[1] = static_cast<int>(buffer->chromaStride());
    auto* owner = new std::shared_ptr<const PixelBuffer>(buffer);
    frame->buf[0] = av_buffer_create(
        frame->data[0], buffer->byteCount(),
        [](void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<const PixelBuffer>*>(opaque); }, owner,
        AV_BUFFER_FLAG_READONLY);
    if (!frame->buf[0]) {
        delete owner;
        return nullptr;
    }
    return frame;
}

// The average bitrate, held within one second's worth of buffer so the encoder follows a
// change within about a second instead of averaging it out over a long stretch.
void applyBitrate(AVCodecContext* context, std::int64_t bitsPerSecond)
{
    context->bit_rate = bitsPerSecond;
    context->rc_max_rate = bitsPerSecond;
    context->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(bitsPerSecond, INT32_MAX));
}

// An encoder holds tens of megabytes of pictures for as long as it runs, made on its own threads.
// glibc would map the first of them on their own, but once one is freed it raises its threshold
// and makes every later one inside a per-thread arena, whose free top it keeps: the program grew
// by tens of megabytes over its first sessions. With fixed thresholds, blocks of a megabyte and
// more are mapped apart and go back when freed, and an arena keeps at most a few free
// megabytes; the frames (tens to hundreds of kilobytes) still come from the arenas, at no cost.
void keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    constexpr int kMappedFrom = 1 << 20;
    constexpr int kKeptFreeAtMost = 4 << 20;
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeAtMost);
#endif
}

std::string errorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// "H.264 1178x736 at 60 fps", as the encoder lines name what was asked for.
std::string describe(const CompressionSettings& settings)
{
    return std::string(settings.codec == VideoCodec::hevc ? "HEVC " : "H.264 ") + std::to_string(settings.width) + "x" +
           std::to_string(settings.height) + " at " + std::to_string(settings.fps) + " fps";
}

}  // namespace

void FfmpegEncoder::prepareProcess()
{
    // The encoders' own chatter (versions, statistics, a codec that will not open) would mix
    // into the program's standard error.
    av_log_set_level(AV_LOG_QUIET);
    keepLargeBlocksApart();
}

int FfmpegEncoder::sliceThreads(int width, int height)
{
    const std::int64_t pixels = std::int64_t{width} * height;
    const auto wanted = static_cast<int>(
        std::clamp<std::int64_t>((pixels + kPixelsPerSliceThread - 1) / kPixelsPerSliceThread, 1, kMaxSliceThreads));
    return std::clamp(wanted, 1, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
}

std::unique_ptr<FfmpegEncoder> FfmpegEncoder::open(const CompressionSettings& settings, const Report& report)
{
    const std::string wanted = describe(settings);
    auto tell = [&report](const std::string& line) {
        if (report) report(line);
    };
    bool usable = PixelBuffer::supports(settings.width, settings.height) && settings.fps >= 1 &&
                  settings.fps <= kMaxFps && settings.averageBitrate >= 1;
    if (!usable) {
        tell("no encoder for " + wanted + ": these settings cannot be encoded");
        return nullptr;
    }
    bool hasRenderDevice = std::filesystem::exists(kRenderDevices);
    for (const Candidate& candidate : candidates(settings.codec)) {
        if (candidate.hardware && !hasRenderDevice) {
            tell(std::string(candidate.name) + " passed over: there is no render device in " + kRenderDevices);
            continue;
        }
        const AVCodec* codec = avcodec_find_encoder_by_name(candidate.name);
        if (!codec) {
            tell(std::string(candidate.name) + " passed over: this FFmpeg is built without it");
            continue;
        }
        std::unique_ptr<FfmpegEncoder> encoder(new FfmpegEncoder());
        std::string failure = encoder->openWith(codec, settings, candidate.hardware);
        if (failure.empty()) {
            tell(std::string(candidate.name) + " chosen for " + wanted);
            return encoder;
        }
        tell(std::string(candidate.name) + " passed over: " + failure);
    }
    tell("no encoder for " + wanted + " opens");
    return nullptr;
}

const AVCodec* FfmpegEncoder::softwareH264Encoder()
{
    return avcodec_find_encoder_by_name(kSoftwareH264);
}

FfmpegEncoder::~FfmpegEncoder()
{
    avcodec_free_context(&context_);
    av_buffer_unref(&hardwareFrames_);
    sws_freeContext(toPlanar_);
    av_frame_free(&planar_);
    av_packet_free(&packet_);
}

void FfmpegEncoder::configure(AVCodecContext* context, const CompressionSettings& settings, bool hardware)
{
    bool h264 = settings.codec == VideoCodec::h264;
    context->width = settings.width;
    context->height = settings.height;
    context->time_base = kTimeBase;
    context->framerate = AVRational{settings.fps, 1};
    context->gop_size = settings.fps * 4;
    context->max_b_frames = 0;
    applyBitrate(context, settings.averageBitrate);
    // Parameter sets go out of band (the config message), never repeated inside frames.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_LOW_DELAY;
    // The matrix and range the pixel buffers are converted with (BT.601, video range); the
    // pictures are the screen's sRGB, whose primaries are BT.709's.
    context->color_range = AVCOL_RANGE_MPEG;
    context->colorspace = AVCOL_SPC_SMPTE170M;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->profile = h264 ? FF_PROFILE_H264_HIGH : FF_PROFILE_HEVC_MAIN;
    void* own = context->priv_data;
    if (hardware) {
        av_opt_set_int(own, "async_depth", 1, 0);  // hand each frame back before taking the next
        return;
    }
    // The software encoder is libx264.
    av_opt_set(own, "preset", "ultrafast", 0);
    av_opt_set(own, "tune", "zerolatency", 0);  // no look-ahead, no B-frames, no frame threads
    av_opt_set_int(own, "forced-idr", 1, 0);
    context->thread_count = sliceThreads(settings.width, settings.height);
    context->thread_type = FF_THREAD_SLICE;
    // libavcodec's default quantiser range (2...31) would keep x264 from reaching a low
    // bitrate; x264's own range is the full one.
    context->qmin = -1;
    context->qmax = -1;
    av_opt_set(own, "profile", "high", 0);
    // The fastest preset leaves out the 8x8 transform and so falls back to Baseline.
    av_opt_set(own, "x264-params", "8x8dct=1", 0);
}

std::string FfmpegEncoder::openWith(const AVCodec* codec, const CompressionSettings& settings, bool hardware)
{
    settings_ = settings;
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!context_ || !packet_) return "out of memory";
    configure(context_, settings, hardware);
    if (hardware) {
        AVBufferRef* device = nullptr;
        if (int error = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0); error < 0) {
            return "the VAAPI device does not open: " + errorText(error);
        }
        hardwareFrames_ = av_hwframe_ctx_alloc(device);
        av_buffer_unref(&device);
        if (!hardwareFrames_) return "out of memory";
        auto* frames = reinterpret_cast<AVHWFramesContext*>(hardwareFrames_->data);
        frames->format = AV_PIX_FMT_VAAPI;
        frames->sw_format = AV_PIX_FMT_NV12;
        frames->width = settings.width;
        frames->height = settings.height;
        if (int error = av_hwframe_ctx_init(hardwareFrames_); error < 0) {
            return "the VAAPI frames do not take this size: " + errorText(error);
        }
        context_->hw_frames_ctx = av_buffer_ref(hardwareFrames_);
        context_->pix_fmt = AV_PIX_FMT_VAAPI;
    } else {
        context_->pix_fmt = takesBiPlanar(codec) ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    }
    if (int error = avcodec_open2(context_, codec, nullptr); error < 0) {
        return "it does not open with these settings: " + errorText(error);
    }
    if (context_->pix_fmt == AV_PIX_FMT_YUV420P) {
        toPlanar_ = sws_getContext(settings.width, settings.height, AV_PIX_FMT_NV12, settings.width, settings.height,
                                   AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        planar_ = av_frame_alloc();
        if (!toPlanar_ || !planar_) return "out of memory";
        planar_->format = AV_PIX_FMT_YUV420P;
        planar_->width = settings.width;
        planar_->height = settings.height;
        if (av_frame_get_buffer(planar_, static_cast<int>(PixelBuffer::kRowAlignment)) < 0) return "out of memory";
    }
    changesBitrateInPlace_ = std::string_view(codec->name) == kSoftwareH264;
    auto description = std::make_shared<VideoFormatDescription>();
    description->codec = settings.codec;
    if (context_->extradata) {
        description->parameterSets =
            parameterSets(settings.codec, std::span<const std::uint8_t>(context_->extradata, context_->extradata_size));
    }
    format_ = std::move(description);
    return {};
}

std::int64_t FfmpegEncoder::averageBitrate() const
{
    return context_->bit_rate;
}

void FfmpegEncoder::setAverageBitrate(std::int64_t bitsPerSecond)
{
    // libx264 compares these with its running configuration before every frame.
    applyBitrate(context_, bitsPerSecond);
}

AVFrame* FfmpegEncoder::prepareInput(const std::shared_ptr<const PixelBuffer>& buffer)
{
    FramePtr source = wrap(buffer);
    if (!source) return nullptr;
    if (hardwareFrames_) {
        FramePtr uploaded(av_frame_alloc());
        if (!uploaded || av_hwframe_get_buffer(hardwareFrames_, uploaded.get(), 0) < 0 ||
            av_hwframe_transfer_data(uploaded.get(), source.get(), 0) < 0) {
            return nullptr;
        }
        return uploaded.release();
    }
    if (toPlanar_) {
        if (av_frame_make_writable(planar_) < 0) return nullptr;
        sws_scale(toPlanar_, source->data, source->linesize, 0, settings_.height, planar_->data, planar_->linesize);
        return av_frame_clone(planar_);
    }
    return source.release();
}

bool FfmpegEncoder::encode(const std::shared_ptr<const PixelBuffer>& frame, double presentationTime, bool forceKeyFrame,
                           const std::function<void(const AVPacket& packet)>& onPacket)
{
    if (!frame || frame->width() != settings_.width || frame->height() != settings_.height) return false;
    FramePtr input(prepareInput(frame));
    if (!input) return false;
    // The encoders want strictly increasing time stamps.
    auto pts = std::isfinite(presentationTime) ? std::llround(presentationTime * kTimeBase.den) : 0;
    if (havePts_ && pts <= lastPts_) pts = lastPts_ + 1;
    lastPts_ = pts;
    havePts_ = true;
    input->pts = pts;
    input->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(context_, input.get()) < 0) return false;
    for (;;) {
        int result = avcodec_receive_packet(context_, packet_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        onPacket(*packet_);
        av_packet_unref(packet_);
    }
}

}  // namespace quarn::ffmpeg
