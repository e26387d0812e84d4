// Encoding phone-sized frames through VideoEncoder beside libavcodec driven directly with the
// same settings, in the same run: frames per second, per-frame latency (submission to the
// frame's bytes) and the ratio of the two rates. Frames held back by an encoder are counted.

#include "display/VideoEncoder.hpp"
#include "platform/Platform.hpp"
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
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 600;
constexpr int kDistinctPictures = 8;  // drawn beforehand and cycled, so drawing is not measured
constexpr int kFps = 60;
constexpr std::int64_t kBitrate = 12'000'000;
constexpr auto kHeldBackWait = std::chrono::seconds(1);

struct Run {
    double seconds = 0;
    std::vector<double> latencies;  // seconds
    int heldBack = 0;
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

Run direct(const quarn::CompressionSettings& settings, const std::vector<std::shared_ptr<quarn::PixelBuffer>>& input)
{
    Run run;
    const AVCodec* codec = quarn::ffmpeg::FfmpegEncoder::softwareEncoder(settings.codec);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    quarn::ffmpeg::FfmpegEncoder::configure(context, settings, false);
    context->pix_fmt = AV_PIX_FMT_NV12;
    if (avcodec_open2(context, codec, nullptr) < 0) return run;
    std::vector<AVFrame*> frames;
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
        frames.push_back(frame);
    }
    AVPacket* packet = av_packet_alloc();
    auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        auto submitted = Clock::now();
        AVFrame* frame = frames[static_cast<std::size_t>(i % kDistinctPictures)];
        frame->pts = i;
        frame->pict_type = i == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        avcodec_send_frame(context, frame);
        bool out = false;
        while (avcodec_receive_packet(context, packet) == 0) {
            benchmark::DoNotOptimize(packet->data);
            av_packet_unref(packet);
            out = true;
        }
        if (out) {
            run.latencies.push_back(std::chrono::duration<double>(Clock::now() - submitted).count());
        } else {
            ++run.heldBack;
        }
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    av_packet_free(&packet);
    for (AVFrame* frame : frames) av_frame_free(&frame);
    avcodec_free_context(&context);
    return run;
}

Run wrapped(const quarn::CompressionSettings& settings, const std::vector<std::shared_ptr<quarn::PixelBuffer>>& input)
{
    Run run;
    auto encoder = quarn::VideoEncoder::make(settings.width, settings.height, false, settings.fps,
                                             settings.averageBitrate);
    if (!encoder) return run;
    std::mutex mutex;
    std::condition_variable arrived;
    int outputs = 0;
    Clock::time_point lastOutput;
    encoder->onFrame = [&](quarn::Bytes bytes, bool) {
        benchmark::DoNotOptimize(bytes.data());
        std::lock_guard lock(mutex);
        ++outputs;
        lastOutput = Clock::now();
        arrived.notify_one();
    };
    auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        auto submitted = Clock::now();
        encoder->encode(input[static_cast<std::size_t>(i % kDistinctPictures)], double(i) / kFps);
        std::unique_lock lock(mutex);
        if (arrived.wait_for(lock, kHeldBackWait, [&] { return outputs > i - run.heldBack; })) {
            run.latencies.push_back(std::chrono::duration<double>(lastOutput - submitted).count());
        } else {
            ++run.heldBack;
        }
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

void BM_VideoEncoderAgainstLibavcodec(benchmark::State& state)
{
    quarn::Platform platform;
    platform.compression = std::make_shared<quarn::ffmpeg::FfmpegCompressionService>();
    quarn::Platform::install(platform);
    quarn::CompressionSettings settings{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                        quarn::VideoCodec::h264, kFps, kBitrate};
    auto input = pictures(settings.width, settings.height);
    for (auto _ : state) {
        Run reference = direct(settings, input);
        Run ours = wrapped(settings, input);
        state.SetIterationTime(ours.seconds);
        double referenceFps = reference.seconds > 0 ? kFrames / reference.seconds : 0;
        double ourFps = ours.seconds > 0 ? kFrames / ours.seconds : 0;
        state.counters["direct_fps"] = referenceFps;
        state.counters["encoder_fps"] = ourFps;
        state.counters["ratio"] = referenceFps > 0 ? ourFps / referenceFps : 0;
        state.counters["direct_latency_ms"] = median(reference.latencies) * 1000;
        state.counters["encoder_latency_ms"] = median(ours.latencies) * 1000;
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
