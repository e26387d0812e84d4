#include "platform/yuv/BgraFrameConverter.hpp"

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace quarn {

namespace {

constexpr std::size_t kBytesPerPixel = 4;
// Pictures whose changes are remembered; a buffer last filled before them is converted whole.
constexpr std::size_t kHistory = 64;
// Source rows a scaled target row may read beyond the ones it covers (the filter's reach).
constexpr int kFilterReach = 2;
// Fewer rows than this to a band are not worth a thread's wake-up.
constexpr int kMinRowsPerBand = 96;
// Rows scaled and then converted at a time: their scaled pixels are still in the cache (a few
// hundred kilobytes at phone size) when they are converted.
constexpr int kStripRows = 32;
constexpr const char* kHelperThreadName = "quarn.convert";

}  // namespace

BgraFrameConverter::BgraFrameConverter(int targetWidth, int targetHeight, std::size_t poolCapacity,
                                       std::size_t helperThreads)
    : targetWidth_(targetWidth),
      targetHeight_(targetHeight),
      pool_(targetWidth, targetHeight, poolCapacity),
      helpers_(helperThreads, kHelperThreadName)
{}

RowRanges BgraFrameConverter::targetRowsOf(const RowRanges& sourceRows) const
{
    if (!scales()) return sourceRows.evenAligned(targetHeight_);
    const double ratio = static_cast<double>(targetHeight_) / sourceHeight_;
    RowRanges target;
    for (const RowRanges::Span& span : sourceRows.spans()) {
        target.add(static_cast<int>(std::floor((span.begin - kFilterReach) * ratio)) - 1,
                   static_cast<int>(std::ceil((span.end + kFilterReach) * ratio)) + 1);
    }
    return target.evenAligned(targetHeight_);
}

RowRanges BgraFrameConverter::staleRows(std::uint64_t filledAt) const
{
    if (history_.empty() || history_.front().first > filledAt + 1) return RowRanges::all(targetHeight_);
    RowRanges stale;
    for (const auto& [picture, rows] : history_) {
        if (picture > filledAt) stale.add(rows);
    }
    return stale;
}

void BgraFrameConverter::convertBand(const std::uint8_t* bgra, std::size_t stride, int begin, int end,
                                     PixelBuffer& target)
{
    const int scaledStride = targetWidth_ * static_cast<int>(kBytesPerPixel);
    for (int top = begin; top < end; top += kStripRows) {
        const int rows = std::min(kStripRows, end - top);
        const std::uint8_t* source = bgra + static_cast<std::size_t>(top) * stride;
        int sourceStride = static_cast<int>(stride);
        if (scales()) {
            libyuv::ARGBScaleClip(bgra, sourceStride, sourceWidth_, sourceHeight_, scaled_->data(), scaledStride,
                                  targetWidth_, targetHeight_, 0, top, targetWidth_, rows, libyuv::kFilterBox);
            source = scaled_->data() + static_cast<std::size_t>(top) * scaledStride;
            sourceStride = scaledStride;
        }
        libyuv::ARGBToNV12(source, sourceStride, target.luma() + static_cast<std::size_t>(top) * target.lumaStride(),
                           static_cast<int>(target.lumaStride()),
                           target.chroma() + static_cast<std::size_t>(top / 2) * target.chromaStride(),
                           static_cast<int>(target.chromaStride()), targetWidth_, rows);
    }
}

void BgraFrameConverter::convertRows(const std::uint8_t* bgra, std::size_t stride, const RowRanges& targetRows,
                                     PixelBuffer& target)
{
    if (scales() && !scaled_) {
        scaled_ = std::make_unique<MappedBytes>(static_cast<std::size_t>(targetWidth_) * kBytesPerPixel *
                                                static_cast<std::size_t>(targetHeight_));
    }
    // Each span in bands of whole chroma row pairs, as many as there are threads for it.
    std::vector<RowRanges::Span> bands;
    for (const RowRanges::Span& span : targetRows.spans()) {
        const int count = std::clamp(span.rows() / kMinRowsPerBand, 1, static_cast<int>(helpers_.threads()));
        const int step = (span.rows() / count + 1) & ~1;
        for (int begin = span.begin; begin < span.end; begin += step) {
            bands.push_back({begin, std::min(span.end, begin + step)});
        }
    }
    helpers_.run(bands.size(),
                 [&](std::size_t band) { convertBand(bgra, stride, bands[band].begin, bands[band].end, target); });
}

std::shared_ptr<PixelBuffer> BgraFrameConverter::convert(const std::uint8_t* bgra, std::size_t stride, int width,
                                                         int height, const RowRanges& changed)
{
    if (!bgra || !PixelBuffer::supports(width, height) || stride < kBytesPerPixel * static_cast<std::size_t>(width) ||
        stride > INT_MAX) {
        return nullptr;
    }
    std::shared_ptr<PixelBuffer> buffer = pool_.take();
    if (!buffer) return nullptr;
    if (width != sourceWidth_ || height != sourceHeight_) {
        // Nothing converted so far is of this picture.
        sourceWidth_ = width;
        sourceHeight_ = height;
        history_.clear();
        filledAt_.clear();
    }
    ++picture_;
    history_.emplace_back(picture_, targetRowsOf(changed.clippedTo(height)));
    if (history_.size() > kHistory) history_.pop_front();
    auto filled = filledAt_.find(buffer.get());
    convertRows(bgra, stride, filled == filledAt_.end() ? RowRanges::all(targetHeight_) : staleRows(filled->second),
                *buffer);
    filledAt_[buffer.get()] = picture_;
    return buffer;
}

}  // namespace quarn
