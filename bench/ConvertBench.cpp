// Colour conversion of a captured picture (32-bit BGRA, as the X server gives it) into the
// encoder's NV12, on one thread: BgraFrameConverter (libyuv) converting the whole picture and
// only a 64-row change, beside libswscale doing the whole picture in the same run.
// The picture's row count is the benchmark's argument: phone (1178 x 2556) and tablet
// (2048 x 2732) sizes.

#include "platform/yuv/BgraFrameConverter.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using quarn::BgraFrameConverter;
using quarn::PixelBuffer;
using quarn::RowRanges;

constexpr int kChangedRows = 64;

struct Picture {
    explicit Picture(int width, int height)
        : width(width), height(height), bgra(static_cast<std::size_t>(width) * height * 4)
    {
        std::mt19937 random(7);
        for (auto& byte : bgra) byte = static_cast<std::uint8_t>(random());
    }
    std::size_t stride() const { return static_cast<std::size_t>(width) * 4; }

    int width;
    int height;
    std::vector<std::uint8_t> bgra;
};

int widthFor(int height)
{
    return height == 2556 ? 1178 : 2048;
}

void BM_LibyuvWholePicture(benchmark::State& state)
{
    Picture picture(widthFor(static_cast<int>(state.range(0))), static_cast<int>(state.range(0)));
    BgraFrameConverter converter(picture.width, picture.height, 2);
    for (auto _ : state) {
        auto buffer = converter.convert(picture.bgra.data(), picture.stride(), picture.width, picture.height,
                                        RowRanges::all(picture.height));
        benchmark::DoNotOptimize(buffer);
    }
}

void BM_LibyuvChangedRows(benchmark::State& state)
{
    Picture picture(widthFor(static_cast<int>(state.range(0))), static_cast<int>(state.range(0)));
    // One buffer: each conversion finds it one picture behind.
    BgraFrameConverter converter(picture.width, picture.height, 1);
    converter.convert(picture.bgra.data(), picture.stride(), picture.width, picture.height, {});
    RowRanges changed;
    changed.add(picture.height / 2, picture.height / 2 + kChangedRows);
    for (auto _ : state) {
        auto buffer = converter.convert(picture.bgra.data(), picture.stride(), picture.width, picture.height, changed);
        benchmark::DoNotOptimize(buffer);
    }
}

void BM_SwscaleWholePicture(benchmark::State& state)
{
    Picture picture(widthFor(static_cast<int>(state.range(0))), static_cast<int>(state.range(0)));
    std::shared_ptr<PixelBuffer> target = PixelBuffer::make(picture.width, picture.height);
    SwsContext* context = sws_getContext(picture.width, picture.height, AV_PIX_FMT_BGR0, picture.width, picture.height,
                                         AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const std::uint8_t* source[] = {picture.bgra.data(), nullptr, nullptr, nullptr};
    const int sourceStrides[] = {static_cast<int>(picture.stride()), 0, 0, 0};
    std::uint8_t* planes[] = {target->luma(), target->chroma(), nullptr, nullptr};
    const int planeStrides[] = {static_cast<int>(target->lumaStride()), static_cast<int>(target->chromaStride()), 0, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(sws_scale(context, source, sourceStrides, 0, picture.height, planes, planeStrides));
    }
    sws_freeContext(context);
}

BENCHMARK(BM_LibyuvWholePicture)->Arg(2556)->Arg(2732)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvChangedRows)->Arg(2556)->Arg(2732)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleWholePicture)->Arg(2556)->Arg(2732)->Unit(benchmark::kMillisecond);

}  // namespace
