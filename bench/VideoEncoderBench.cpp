// Encoding phone-sized frames through VideoEncoder beside libavcodec driven directly with the
// same settings, in the same run: frames per second, per-frame latency (submission to the
// frame's bytes) and the ratio of the two rates, also in CPU time per frame (a busy machine
// delays the wake-ups of the encoder's output thread, which wall time counts against it).
// Frames held back by an encoder are counted.

#include "display/VideoEncoder.hpp"
#include "platform/ffmpeg/FfmpegCompressionService.hpp"
#include "platform/ffmpeg/FfmpegEncoder.hpp"
#include "platform/sim/TestPattern.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 600;
constexpr int kDistinctPictures = 8;  // drawn beforehand and cycled, so drawing is not measured
constexpr int kFps = 60;
constexpr std::int64_t kBitrate = 12'000'000;
constexpr auto kHeldBackWait = std::chrono::seconds(1);

// CPU time of the whole process (the encoders' slice threads included): unlike wall time it
// does not count waiting for a core on a busy machine.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Run {
    double seconds = 0;  // summed over the frames
    double cpuSeconds = 0;
    std::vector<double> latencies;  // seconds
    int heldBack = 0;

    void add(Clock::duration spent, double cpu, bool cameOut)
    {
        double s = std::chrono::duration<double>(spent).count();
        seconds += s;
        cpuSeconds += cpu;
        if (cameOut) {
            latencies.push_back(s);
        } else {
            ++heldBack;
        }
    }
};

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

std::vector<std::shared_ptr<quarn::PixelBuffer>> pictures(int width, int height)
{
    std::vector<std::shared_ptr<quarn::PixelBuffer>> all;
    for (int i = 0; i < kDistinctPictures; ++i) {
        all.push_back(quarn::PixelBuffer::make(width, height));
        quarn::sim::drawTestPattern(*all.back(), i);
    }
    return all;
}

// libavcodec driven directly: frames in its own buffers, encoded on the calling thread.
class DirectEncoder {
public:
    DirectEncoder(const quarn::CompressionSettings& settings,
                  const std::vector<std::shared_ptr<quarn::PixelBuffer>>& input)
    {
        const AVCodec* codec = quarn::ffmpeg::FfmpegEncoder::softwareH264Encoder();
        context_ = avcodec_alloc_context3(codec);
        quarn::ffmpeg::FfmpegEncoder::configure(context_, settings, false);
        context_->pix_fmt = AV_PIX_FMT_NV12;
        ready_ = avcodec_open2(context_, codec, nullptr) == 0;
        for (const auto& picture : input) {
            AVFrame* frame = av_frame_alloc();
            frame->format = AV_PIX_FMT_NV12;
            frame->width = settings.width;
            frame->height = settings.height;
            av_frame_get_buffer(frame, 64);
            for (int y = 0; y < settings.height; ++y) {
                std::memcpy(frame->data[0] + y * frame->linesize[0], picture->luma() + y * picture->lumaStride(),
                            static_cast<std::size_t>(settings.width));
            }
            for (int y = 0; y < picture->chromaHeight(); ++y) {
                std::memcpy(frame->data[1] + y * frame->linesize[1], picture->chroma() + y * picture->chromaStride(),
                            static_cast<std::size_t>(2 * picture->chromaWidth()));
            }
            frames_.push_back(frame);
        }
        packet_ = av_packet_alloc();
    }

    ~DirectEncoder()
    {
        av_packet_free(&packet_);
        for (AVFrame* frame : frames_) av_frame_free(&frame);
        avcodec_free_context(&context_);
    }

    bool ready() const { return ready_; }

    // True when the frame came out before the call returned.
    bool encode(int index)
    {
        AVFrame* frame = frames_[static_cast<std::size_t>(index % kDistinctPictures)];
        frame->pts = index;
        frame->pict_type = index == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        avcodec_send_frame(context_, frame);
        bool out = false;
        while (avcodec_receive_packet(context_, packet_) == 0) {
            benchmark::DoNotOptimize(packet_->data);
            av_packet_unref(packet_);
            out = true;
        }
        return out;
    }

private:
    AVCodecContext* context_ = nullptr;
    std::vector<AVFrame*> frames_;
    AVPacket* packet_ = nullptr;
    bool ready_ = false;
};

// VideoEncoder: each frame submitted, then waited for on its onFrame.
class WrappedEncoder {
public:
    WrappedEncoder(quarn::CompressionService& service, const quarn::CompressionSettings& settings)
        : encoder_(quarn::VideoEncoder::make(service, settings.width, settings.height, false, settings.fps,
                                             settings.averageBitrate,
                                             {.config = {}, .frame = [this](quarn::Bytes bytes, bool) {
                                                  benchmark::DoNotOptimize(bytes.data());
                                                  std::lock_guard lock(mutex_);
                                                  ++outputs_;
                                                  arrived_.notify_one();
                                              }}))
    {}

    bool ready() const { return encoder_ != nullptr; }

    bool encode(const std::shared_ptr<quarn::PixelBuffer>& picture, int index)
    {
        int before = 0;
        {
            std::lock_guard lock(mutex_);
            before = outputs_;
        }
        encoder_->encode(picture, double(index) / kFps);
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, kHeldBackWait, [&] { return outputs_ > before; });
    }

private:
    std::shared_ptr<quarn::VideoEncoder> encoder_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    int outputs_ = 0;
};

void BM_VideoEncoderAgainstLibavcodec(benchmark::State& state)
{
    quarn::ffmpeg::FfmpegCompressionService compression;
    quarn::CompressionSettings settings{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                        quarn::VideoCodec::h264, kFps, kBitrate};
    auto input = pictures(settings.width, settings.height);
    for (auto _ : state) {
        DirectEncoder direct(settings, input);
        WrappedEncoder wrapped(compression, settings);
        if (!direct.ready() || !wrapped.ready()) {
            state.SkipWithError("no H.264 encoder");
            break;
        }
        // Frame by frame in turn, so both see the same load on the machine.
        Run reference, ours;
        for (int i = 0; i < kFrames; ++i) {
            auto begin = Clock::now();
            double cpuBegin = processCpuSeconds();
            bool directOut = direct.encode(i);
            auto middle = Clock::now();
            double cpuMiddle = processCpuSeconds();
            bool ourOut = wrapped.encode(input[static_cast<std::size_t>(i % kDistinctPictures)], i);
            auto end = Clock::now();
            double cpuEnd = processCpuSeconds();
            reference.add(middle - begin, cpuMiddle - cpuBegin, directOut);
            ours.add(end - middle, cpuEnd - cpuMiddle, ourOut);
        }
        state.SetIterationTime(ours.seconds);
        double referenceFps = kFrames / reference.seconds;
        double ourFps = kFrames / ours.seconds;
        state.counters["direct_fps"] = referenceFps;
        state.counters["encoder_fps"] = ourFps;
        state.counters["ratio"] = ourFps / referenceFps;
        state.counters["direct_latency_ms"] = median(reference.latencies) * 1000;
        state.counters["encoder_latency_ms"] = median(ours.latencies) * 1000;
        state.counters["direct_cpu_ms_per_frame"] = reference.cpuSeconds / kFrames * 1000;
        state.counters["encoder_cpu_ms_per_frame"] = ours.cpuSeconds / kFrames * 1000;
        state.counters["cpu_ratio"] = reference.cpuSeconds / ours.cpuSeconds;
        state.counters["direct_held_back"] = reference.heldBack;
        state.counters["encoder_held_back"] = ours.heldBack;
    }
}
BENCHMARK(BM_VideoEncoderAgainstLibavcodec)
    ->Args({1178, 2556})
    ->Args({2556, 1178})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
