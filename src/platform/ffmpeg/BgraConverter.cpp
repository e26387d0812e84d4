/*
 * Converts a picture by cutting it into bands, each with its own swscale context, and publishing a
 * job that the helper threads and the caller work on together. prepare sets up bands and helpers
 * before the job is published under the mutex. A higher generation_ tells helpers there is work,
 * and bandsDone_ tells the caller when theirs is finished. Helpers are kept between calls and end
 * only in the destructor.
 */
#include "platform/ffmpeg/BgraConverter.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <pthread.h>

#include <algorithm>
#include <climits>

namespace quarn::ffmpeg {

namespace {

constexpr std::size_t kBytesPerPixel = 4;
// Bands of one same-size conversion: four cut a phone-sized picture's conversion to a few
// milliseconds, more only add overhead.
constexpr int kBands = 4;
// Bands are not cut thinner than this (and always at even rows, where chroma rows begin).
constexpr int kMinBandRows = 64;

SwsContext* makeContext(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
{
    // Bilinear when scaling; at the same size it only filters the chroma it subsamples.
    SwsContext* context = sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_BGR0, targetWidth, targetHeight,
                                         AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context) return nullptr;
    // swscale takes contrast and saturation as 16.16 fixed point, so 1 << 16 leaves them
    // unchanged.
    constexpr int kVideoRange = 0, kFullRange = 1, kNeutral = 0, kUnity = 1 << 16;
    sws_setColorspaceDetails(context, sws_getCoefficients(SWS_CS_ITU709), kFullRange,
                             sws_getCoefficients(SWS_CS_ITU709), kVideoRange, kNeutral, kUnity, kUnity);
    return context;
}

}  // namespace

BgraConverter::BgraConverter(int targetWidth, int targetHeight)
    : targetWidth_(targetWidth), targetHeight_(targetHeight)
{
}

BgraConverter::~BgraConverter()
{
    {
        // Set under the mutex so that a helper between testing its condition and going to sleep
        // cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Helpers may still be using a band's context, so they are joined before the contexts are
    // freed.
    for (std::thread& helper : helpers_) helper.join();
    freeBands();
}

void BgraConverter::freeBands()
{
    for (Band& band : bands_) sws_freeContext(band.context);
    bands_.clear();
}

bool BgraConverter::prepare(int width, int height)
{
    // A failed prepare leaves bands_ empty, so the next call tries again even at the same size.
    if (!bands_.empty() && width == sourceWidth_ && height == sourceHeight_) return true;
    freeBands();
    sourceWidth_ = width;
    sourceHeight_ = height;
    int count = 1;
    // At 150 rows this gives 150 / 64 = 2 bands: the first of 74 rows (75 rounded down to even),
    // the last of the remaining 76.
    if (width == targetWidth_ && height == targetHeight_) count = std::clamp(height / kMinBandRows, 1, kBands);
    // Even band heights, the last one taking what is left.
    int rows = height / count / 2 * 2;
    for (int i = 0; i < count; ++i) {
        Band band;
        band.sourceTop = i * rows;
        band.sourceRows = i + 1 < count ? rows : height - band.sourceTop;
        band.targetTop = count == 1 ? 0 : band.sourceTop;
        band.targetRows = count == 1 ? targetHeight_ : band.sourceRows;
        band.context = makeContext(width, band.sourceRows, targetWidth_, band.targetRows);
        // Stored before the check, so that freeBands also covers the bands made so far;
        // sws_freeContext accepts null.
        bands_.push_back(band);
        if (!band.context) {
            freeBands();
            return false;
        }
    }
    // Band 0 is the caller's, so n bands need n - 1 helpers. Helpers are added but never removed
    // when the band count drops.
    while (helpers_.size() + 1 < bands_.size()) {
        // The index is captured by value before the vector grows, so the first helper gets 1.
        helpers_.emplace_back([this, index = helpers_.size() + 1] { help(index); });
    }
    return true;
}

bool BgraConverter::convertBand(const Band& band, const Job& job)
{
    // Each context is made for its band's height alone, so the pointers are moved to the band's
    // first row and the slice starts at 0. Chroma has half the rows: a band at target row 74
    // starts at chroma row 37, which is exact because band tops are even.
    const std::uint8_t* source[] = {job.bgra + static_cast<std::size_t>(band.sourceTop) * job.stride, nullptr, nullptr,
                                    nullptr};
    const int sourceStrides[] = {static_cast<int>(job.stride), 0, 0, 0};
    PixelBuffer& target = *job.target;
    std::uint8_t* planes[] = {target.luma() + static_cast<std::size_t>(band.targetTop) * target.lumaStride(),
                              target.chroma() + static_cast<std::size_t>(band.targetTop / 2) * target.chromaStride(),
                              nullptr, nullptr};
    const int planeStrides[] = {static_cast<int>(target.lumaStride()), static_cast<int>(target.chromaStride()), 0, 0};
    // sws_scale returns the number of rows written; fewer than the band's height counts as
    // failure.
    return sws_scale(band.context, source, sourceStrides, 0, band.sourceRows, planes, planeStrides) == band.targetRows;
}

void BgraConverter::help(std::size_t bandIndex)
{
    pthread_setname_np(pthread_self(), "quarn.convert");
    std::uint64_t seen = 0;
    for (;;) {
        Job job;
        Band band;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            // A job of fewer bands (after a change of source size) leaves this helper out.
            if (bandIndex >= bands_.size()) continue;
            // Job and band are copied so that the conversion runs without the mutex and the bands
            // proceed in parallel.
            job = job_;
            band = bands_[bandIndex];
        }
        bool converted = convertBand(band, job);
        {
            std::lock_guard lock(mutex_);
            bandsFailed_ = bandsFailed_ || !converted;
            ++bandsDone_;
        }
        finished_.notify_one();
    }
}

std::shared_ptr<PixelBuffer> BgraConverter::convert(const std::uint8_t* bgra, std::size_t stride, int width,
                                                    int height)
{
    // A row needs four bytes a pixel, so a width of 100 needs a stride of at least 400. The upper
    // limit is there because convertBand narrows the stride to int.
    if (!bgra || !PixelBuffer::supports(width, height) || stride < kBytesPerPixel * static_cast<std::size_t>(width) ||
        stride > INT_MAX) {
        return nullptr;
    }
    std::shared_ptr<PixelBuffer> target = PixelBuffer::make(targetWidth_, targetHeight_);
    if (!target || !prepare(width, height)) return nullptr;
    Job job{bgra, stride, target.get()};
    {
        // The job, the cleared counters and the new generation change under one lock, so a helper
        // that sees the generation also sees its job.
        std::lock_guard lock(mutex_);
        job_ = job;
        bandsDone_ = 0;
        bandsFailed_ = false;
        ++generation_;
    }
    wake_.notify_all();
    bool converted = convertBand(bands_[0], job);
    std::unique_lock lock(mutex_);
    // The wait comes before the failure check because helpers still read bgra and write to target,
    // which the job holds only as a raw pointer. With one band, 0 + 1 == 1 and it returns at once.
    finished_.wait(lock, [&] { return bandsDone_ + 1 == bands_.size(); });
    if (!converted || bandsFailed_) return nullptr;
    return target;
}

}  // namespace quarn::ffmpeg
