#pragma once

#include "base/MappedBytes.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quarn {

// One captured picture in 8-bit 4:2:0 bi-planar Y'CbCr (NV12), video range (luma 16-235,
// chroma 16-240), with the BT.601 matrix from sRGB (the conversion libyuv makes; the encoder
// signals the same in the stream): a full-size luma plane followed by a half-size plane of
// interleaved Cb/Cr pairs.
// Rows start on 64-byte boundaries (encoders run at half speed on unaligned rows).
//
// Contract: a buffer is filled by its producer and then shared by reference
// (`std::shared_ptr<const PixelBuffer>`) along the capture path; nobody writes to it while a
// reference is out, so readers on any thread need no lock. A producer may fill it again once
// every reference has come back (PixelBufferPool).
//
// The planes live in a mapping of their own (MappedBytes), so a buffer's memory goes back to
// the system with it.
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

    std::uint8_t* luma() { return storage_.data(); }
    const std::uint8_t* luma() const { return storage_.data(); }
    std::size_t lumaStride() const { return lumaStride_; }

    // Interleaved Cb, Cr; chromaWidth() pairs per row, chromaHeight() rows.
    std::uint8_t* chroma() { return storage_.data() + chromaOffset_; }
    const std::uint8_t* chroma() const { return storage_.data() + chromaOffset_; }
    std::size_t chromaStride() const { return chromaStride_; }
    int chromaWidth() const { return (width_ + 1) / 2; }
    int chromaHeight() const { return (height_ + 1) / 2; }

    // Both planes, luma first: the bytes a buffer takes.
    std::size_t byteCount() const { return chromaOffset_ + chromaStride_ * static_cast<std::size_t>(chromaHeight()); }

private:
    friend class PixelBufferPool;
    PixelBuffer(int width, int height);

    int width_;
    int height_;
    std::size_t lumaStride_;
    std::size_t chromaStride_;
    std::size_t chromaOffset_;
    MappedBytes storage_;
};

}  // namespace quarn
