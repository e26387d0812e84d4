#include "platform/ffmpeg/BgraConverter.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <climits>

namespace quarn::ffmpeg {

BgraConverter::BgraConverter(int targetWidth, int targetHeight)
    : targetWidth_(targetWidth), targetHeight_(targetHeight)
{
}

BgraConverter::~BgraConverter()
{
    sws_freeContext(context_);
}

std::shared_ptr<PixelBuffer> BgraConverter::convert(const std::uint8_t* bgra, std::size_t stride, int width,
                                                    int height)
{
    constexpr std::size_t kBytesPerPixel = 4;
    if (!bgra || !PixelBuffer::supports(width, height) || stride < kBytesPerPixel * static_cast<std::size_t>(width) ||
        stride > INT_MAX) {
        return nullptr;
    }
    std::shared_ptr<PixelBuffer> target = PixelBuffer::make(targetWidth_, targetHeight_);
    if (!target) return nullptr;
    if (!context_ || width != sourceWidth_ || height != sourceHeight_) {
        sws_freeContext(context_);
        // Bilinear when scaling; at the same size it only filters the chroma it subsamples.
        context_ = sws_getContext(width, height, AV_PIX_FMT_BGR0, targetWidth_, targetHeight_, AV_PIX_FMT_NV12,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!context_) return nullptr;
        sourceWidth_ = width;
        sourceHeight_ = height;
        constexpr int kVideoRange = 0, kFullRange = 1, kNeutral = 0, kUnity = 1 << 16;
        sws_setColorspaceDetails(context_, sws_getCoefficients(SWS_CS_ITU709), kFullRange,
                                 sws_getCoefficients(SWS_CS_ITU709), kVideoRange, kNeutral, kUnity, kUnity);
    }
    const std::uint8_t* source[] = {bgra, nullptr, nullptr, nullptr};
    const int sourceStrides[] = {static_cast<int>(stride), 0, 0, 0};
    std::uint8_t* planes[] = {target->luma(), target->chroma(), nullptr, nullptr};
    const int planeStrides[] = {static_cast<int>(target->lumaStride()), static_cast<int>(target->chromaStride()), 0, 0};
    if (sws_scale(context_, source, sourceStrides, 0, height, planes, planeStrides) != targetHeight_) return nullptr;
    return target;
}

}  // namespace quarn::ffmpeg
