/*
 * Checks a picture's size and lays out its two planes in one mapping, sized from the padded rows
 * before it is allocated.
 */
#include "platform/PixelBuffer.hpp"

namespace quarn {

namespace {

std::size_t alignedRow(std::size_t bytes)
{
    // Rounds up to whole steps: 100 becomes 128, 128 stays.
    return (bytes + PixelBuffer::kRowAlignment - 1) / PixelBuffer::kRowAlignment * PixelBuffer::kRowAlignment;
}

}  // namespace

bool PixelBuffer::supports(int width, int height)
{
    return width >= 1 && height >= 1 && width <= kMaxDimension && height <= kMaxDimension;
}

std::shared_ptr<PixelBuffer> PixelBuffer::make(int width, int height)
{
    if (!supports(width, height)) return nullptr;
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(width, height));
}

// Members initialise in declaration order: byteCount() reads chromaOffset_ and chromaStride_, so
// storage_ must stay declared after both.
PixelBuffer::PixelBuffer(int width, int height)
    : width_(width),
      height_(height),
      lumaStride_(alignedRow(static_cast<std::size_t>(width))),
      chromaStride_(alignedRow(2 * static_cast<std::size_t>(chromaWidth()))),
      chromaOffset_(lumaStride_ * static_cast<std::size_t>(height)),
      storage_(byteCount())  // page-aligned, and so on a row boundary
{}

}  // namespace quarn
