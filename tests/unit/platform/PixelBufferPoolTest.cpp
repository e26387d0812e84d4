/*
 * Checks the pool's limit and the lifetime of its buffers: a buffer goes back when its last owner
 * lets go, on whichever thread, and may outlive the pool.
 */
#include "platform/PixelBufferPool.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quarn {
namespace {

TEST(PixelBufferPool, HandsOutAtMostItsCapacityAndReusesWhatComesBack)
{
    PixelBufferPool pool(64, 32, 2);
    auto first = pool.take();
    auto second = pool.take();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->width(), 64);
    EXPECT_EQ(first->height(), 32);
    EXPECT_FALSE(pool.hasFree());
    EXPECT_FALSE(pool.take());

    // Given back on another thread, with what it holds.
    const PixelBuffer* address = first.get();
    first->luma()[0] = 77;
    // The closure owns the buffer, so the release happens on the new thread; joining makes it
    // complete before the pool is asked again.
    std::thread([buffer = std::move(first)]() mutable { buffer.reset(); }).join();
    EXPECT_TRUE(pool.hasFree());
    auto again = pool.take();
    ASSERT_TRUE(again);
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(again->luma()[0], 77);
}

TEST(PixelBufferPool, BuffersMayOutliveThePoolAndUnsupportedSizesGiveNone)
{
    std::shared_ptr<PixelBuffer> kept;
    {
        PixelBufferPool pool(16, 16, 1);
        kept = pool.take();
    }
    ASSERT_TRUE(kept);
    // Row 15, column 15 is the last pixel of the 16 x 16 picture.
    kept->luma()[kept->lumaStride() * 15 + 15] = 1;  // still its own memory
    kept.reset();

    PixelBufferPool refused(0, 16, 4);
    EXPECT_FALSE(refused.hasFree());
    EXPECT_FALSE(refused.take());
}

}  // namespace
}  // namespace quarn
