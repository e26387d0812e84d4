#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quarn {

// One captured picture in 8-bit 4:2:0 bi-planar Y'CbCr, video range (luma 16-235, chroma
// 16-240): a full-size luma plane followed by a half-size plane of interleaved Cb/Cr pairs.
// Rows start on 64-byte boundaries (encoders run at half speed on unaligned rows).
//
// Contract: a buffer is filled once by its producer and then shared by reference
// (`std::shared_ptr<const PixelBuffer>`) along the capture path; nobody writes to it after
// handing it on, so readers on any thread need no lock.
class PixelBuffer {
public:
    // The largest width or height a buffer can have.
    static constexpr int kMaxDimension = 16384;
    static constexpr std::size_t kRowAlignment = 64;

    // Whether both sides are in 1...kMaxDimension.
    static bool supports(int width, int height);

    // A buffer of the given size with unspecified contents; none when the size is not supported.
    static std::shared_ptr<PixelBuffer> make(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    std::uint8_t* luma() { return storage_.get(); }
    const std::uint8_t* luma() const { return storage_.get(); }
    std::size_t lumaStride() const { return lumaStride_; }

    // Interleaved Cb, Cr; chromaWidth() pairs per row, chromaHeight() rows.
    std::uint8_t* chroma() { return storage_.get() + chromaOffset_; }
    const std::uint8_t* chroma() const { return storage_.get() + chromaOffset_; }
    std::size_t chromaStride() const { return chromaStride_; }
    int chromaWidth() const { return (width_ + 1) / 2; }
    int chromaHeight() const { return (height_ + 1) / 2; }

private:
    struct AlignedFree {
        void operator()(std::uint8_t* p) const;
    };

    PixelBuffer(int width, int height);

    int width_;
    int height_;
    std::size_t lumaStride_;
    std::size_t chromaStride_;
    std::size_t chromaOffset_;
    std::unique_ptr<std::uint8_t, AlignedFree> storage_;
};

}  // namespace quarn
