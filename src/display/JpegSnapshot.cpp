/*
 * Turns a captured NV12 frame into a small JPEG: swscale shrinks it and converts it to packed RGB,
 * then TurboJPEG compresses that. The library objects sit in owners with their own deleters, so an
 * early return frees them too. A step that fails yields no snapshot.
 */
#include "display/JpegSnapshot.hpp"

extern "C" {
#include <libswscale/swscale.h>
}
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quarn {

namespace {

constexpr int kMaxWidth = 480;
constexpr int kQuality = 70;  // of 100: the lossy compression quality 0.7
constexpr int kRgbBytes = 3;

struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct CompressorFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
struct JpegFree {
    void operator()(unsigned char* bytes) const { tjFree(bytes); }
};

}  // namespace

std::optional<Bytes> jpegSnapshot(const PixelBuffer& frame)
{
    // Only ever shrinks: 1920x1080 gets 480 / 1920 = 0.25 and becomes 480x270, while a frame 400
    // wide keeps its size.
    double scale = std::min(static_cast<double>(kMaxWidth) / frame.width(), 1.0);
    int width = std::min(frame.width(), kMaxWidth);
    // A very flat frame would round to no rows: 4000x2 gives 0.24, raised to 1.
    int height = std::max(1, static_cast<int>(std::lround(frame.height() * scale)));

    std::unique_ptr<SwsContext, ScalerFree> scaler(sws_getContext(frame.width(), frame.height(), AV_PIX_FMT_NV12, width,
                                                                  height, AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr,
                                                                  nullptr));
    if (!scaler) return std::nullopt;
    // Captured frames hold sRGB through the BT.601 matrix at video range; back to full range.
    constexpr int kVideoRange = 0, kFullRange = 1, kNeutral = 0, kUnity = 1 << 16;
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(SWS_CS_ITU601), kVideoRange,
                             sws_getCoefficients(SWS_CS_ITU601), kFullRange, kNeutral, kUnity, kUnity);

    // Rows are packed without padding, so the stride is width times 3 in both libraries.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * kRgbBytes * static_cast<std::size_t>(height));
    const std::uint8_t* source[] = {frame.luma(), frame.chroma(), nullptr, nullptr};
    const int sourceStrides[] = {static_cast<int>(frame.lumaStride()), static_cast<int>(frame.chromaStride()), 0, 0};
    std::uint8_t* target[] = {rgb.data(), nullptr, nullptr, nullptr};
    const int targetStrides[] = {width * kRgbBytes, 0, 0, 0};
    // The scaler returns the rows it wrote; anything but the full height is a failure.
    if (sws_scale(scaler.get(), source, sourceStrides, 0, frame.height(), target, targetStrides) != height) {
        return std::nullopt;
    }

    std::unique_ptr<void, CompressorFree> compressor(tjInitCompress());
    if (!compressor) return std::nullopt;
    // Null with size 0 lets TurboJPEG allocate the buffer itself.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int failed = tjCompress2(compressor.get(), rgb.data(), width, width * kRgbBytes, height, TJPF_RGB, &jpeg, &size,
                             TJSAMP_420, kQuality, 0);
    // Owned before the result is checked, so a buffer left by a failed compression is freed as
    // well.
    std::unique_ptr<unsigned char, JpegFree> owned(jpeg);
    if (failed || !jpeg) return std::nullopt;
    return Bytes(jpeg, jpeg + size);
}

}  // namespace quarn
