#include "platform/yuv/BgraFrameConverter.hpp"

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quarn {

namespace {

constexpr std::size_t kBytesPerPixel = 4;
// Pictures whose changes are remembered; a buffer last filled before them is converted whole.
constexpr std::size_t kHistory = 64;
// Source rows a scaled target row may read beyond the ones it covers (the filter's reach).
constexpr int kFilterReach = 2;

}  // namespace

BgraFrameConverter::BgraFrameConverter(int targetWidth, int targetHeight, std::size_t poolCapacity)
    : targetWidth_(targetWidth), targetHeight_(targetHeight), pool_(targetWidth, targetHeight, poolCapacity)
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

void BgraFrameConverter::convertRows(const std::uint8_t* bgra, std::size_t stride, const RowRanges& targetRows,
                                     PixelBuffer& target)
{
    const int sourceStride = static_cast<int>(stride);
    const int scaledStride = targetWidth_ * static_cast<int>(kBytesPerPixel);
    if (scales() && !scaled_) {
        scaled_ = std::make_unique<MappedBytes>(static_cast<std::size_t>(scaledStride) * targetHeight_);
    }
    for (const RowRanges::Span& span : targetRows.spans()) {
        const std::uint8_t* rows = bgra + static_cast<std::size_t>(span.begin) * stride;
        int rowsStride = sourceStride;
        if (scales()) {
            libyuv::ARGBScaleClip(bgra, sourceStride, sourceWidth_, sourceHeight_, scaled_->data(), scaledStride,
                                  targetWidth_, targetHeight_, 0, span.begin, targetWidth_, span.rows(),
                                  libyuv::kFilterBox);
            rows = scaled_->data() + static_cast<std::size_t>(span.begin) * scaledStride;
            rowsStride = scaledStride;
        }
        libyuv::ARGBToNV12(rows, rowsStride, target.luma() + static_cast<std::size_t>(span.begin) * target.lumaStride(),
                           static_cast<int>(target.lumaStride()),
                           target.chroma() + static_cast<std::size_t>(span.begin / 2) * target.chromaStride(),
                           static_cast<int>(target.chromaStride()), targetWidth_, span.rows());
    }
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
