#pragma once

#include "base/ForkJoin.hpp"
#include "base/MappedBytes.hpp"
#include "base/RowRanges.hpp"
#include "platform/PixelBuffer.hpp"
#include "platform/PixelBufferPool.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>

namespace quarn {

// Turns a 32-bit BGRA picture (B, G, R, unused, as an X server of depth 24 lays it out on a
// little-endian machine) that changes a few rows at a time into PixelBuffer's 4:2:0 at the
// BT.601 matrix, video range (libyuv's conversion, one SIMD pass), scaled to the target size
// when the source differs (stretched to fill it). Buffers come from a pool of its own; each one
// remembers which picture it last held, so only the rows that changed since then are converted
// into it, and the encoder still gets the whole picture.
//
// Many changed rows (a whole picture) are split into bands converted at once by helper threads
// of its own: a HiDPI picture scaled and converted by one thread would take a third of a frame's
// time. Each band is scaled and then converted while its rows are still in the cache, and every
// band scales with the mapping of the whole picture, so the result is the same however it is
// split.
//
// Contract: used on one thread. Buffers handed out may go anywhere and come back on any thread.
class BgraFrameConverter {
public:
    // `targetWidth` and `targetHeight` as PixelBuffer supports them; `poolCapacity` buffers at
    // most are out at once; `helperThreads` besides the caller's convert large changes.
    BgraFrameConverter(int targetWidth, int targetHeight, std::size_t poolCapacity, std::size_t helperThreads = 0);

    BgraFrameConverter(const BgraFrameConverter&) = delete;
    BgraFrameConverter& operator=(const BgraFrameConverter&) = delete;

    // Whether `convert` would find a buffer.
    bool hasFreeBuffer() const { return pool_.hasFree(); }

    // The picture in a pooled buffer. `changed` are the source rows that differ from the picture
    // of the previous call that gave a buffer (ignored for the first picture and for one of
    // another size: those are converted whole). None when no buffer is free (nothing is
    // recorded then: the next call's `changed` must include these rows too), the size is not
    // supported or the stride is shorter than a row.
    std::shared_ptr<PixelBuffer> convert(const std::uint8_t* bgra, std::size_t stride, int width, int height,
                                         const RowRanges& changed);

private:
    bool scales() const { return sourceWidth_ != targetWidth_ || sourceHeight_ != targetHeight_; }
    // The target rows that source rows reach, as whole chroma row pairs.
    RowRanges targetRowsOf(const RowRanges& sourceRows) const;
    // What a buffer last filled with picture `filledAt` lacks of the current one.
    RowRanges staleRows(std::uint64_t filledAt) const;
    void convertRows(const std::uint8_t* bgra, std::size_t stride, const RowRanges& targetRows, PixelBuffer& target);
    // Scales (when it must) and converts target rows [begin, end), begin even.
    void convertBand(const std::uint8_t* bgra, std::size_t stride, int begin, int end, PixelBuffer& target);

    int targetWidth_;
    int targetHeight_;
    PixelBufferPool pool_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    // The number of the picture last converted, and the target rows each recent picture changed.
    std::uint64_t picture_ = 0;
    std::deque<std::pair<std::uint64_t, RowRanges>> history_;
    std::unordered_map<const PixelBuffer*, std::uint64_t> filledAt_;
    // The scaled BGRA picture, for a source of another size.
    std::unique_ptr<MappedBytes> scaled_;
    ForkJoin helpers_;
};

}  // namespace quarn
