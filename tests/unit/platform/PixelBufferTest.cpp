/*
 * Checks the memory layout of a PixelBuffer and the sizes that make() accepts. Both planes must
 * start on a 64-byte boundary and have strides that are multiples of 64, which together align
 * every row.
 */
#include "platform/PixelBuffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace quarn {
namespace {

TEST(PixelBuffer, RowsStartOn64ByteBoundaries)
{
    // Odd sizes test the rounding: a width of 65 needs a luma stride of at least 128, and a height
    // of 3 gives 2 chroma rows.
    for (auto [width, height] : {std::pair{1178, 2556}, std::pair{2556, 1178}, std::pair{1, 1}, std::pair{65, 3}}) {
        auto buffer = PixelBuffer::make(width, height);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->luma()) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->chroma()) % 64, 0u);
        EXPECT_EQ(buffer->lumaStride() % 64, 0u);
        EXPECT_EQ(buffer->chromaStride() % 64, 0u);
        EXPECT_GE(buffer->lumaStride(), static_cast<std::size_t>(width));
        EXPECT_GE(buffer->chromaStride(), static_cast<std::size_t>(2 * buffer->chromaWidth()));
        EXPECT_EQ(buffer->chromaHeight(), (height + 1) / 2);
    }
}

TEST(PixelBuffer, RefusesSizesOutsideItsRange)
{
    for (auto [width, height] :
         {std::pair{0, 10}, std::pair{10, 0}, std::pair{-4, 10}, std::pair{16385, 10}, std::pair{10, 1 << 30}}) {
        EXPECT_FALSE(PixelBuffer::make(width, height)) << width << " x " << height;
    }
    // The widest size accepted; 16385 above is refused.
    EXPECT_TRUE(PixelBuffer::make(16384, 2));
}

}  // namespace
}  // namespace quarn
