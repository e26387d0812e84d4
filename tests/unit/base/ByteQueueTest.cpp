#include "base/ByteQueue.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

Bytes counting(std::size_t count, std::uint8_t first = 0)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

TEST(ByteQueue, TakesInOrderAcrossAppends)
{
    ByteQueue queue;
    queue.append(counting(10));
    EXPECT_EQ(queue.take(3), counting(3));
    queue.drop(2);
    queue.append(counting(4, 10));
    EXPECT_EQ(queue.size(), 9u);
    EXPECT_EQ(queue.take(100), (Bytes{5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(ByteQueue, GivesMemoryBackOnceALargeMessageIsTakenOut)
{
    constexpr std::size_t kLarge = 8 * 1024 * 1024;
    ByteQueue queue;

    // Taken whole: nothing large is kept.
    queue.append(Bytes(kLarge, 1));
    EXPECT_EQ(queue.take(kLarge).size(), kLarge);
    EXPECT_LE(queue.capacity(), ByteQueue::kKeptCapacity);

    // Taken with the start of the next message behind it: only what waits is kept.
    Bytes large(kLarge, 2);
    Bytes next = counting(100);
    large.insert(large.end(), next.begin(), next.end());
    queue.append(large);
    queue.drop(kLarge);
    EXPECT_LE(queue.capacity(), ByteQueue::kKeptCapacity);
    EXPECT_EQ(queue.take(100), next);

    // Many small messages out of one large append: each taken in turn, the memory given back
    // once what is left fits what is kept.
    queue.append(counting(kLarge));
    for (std::size_t i = 0; i < kLarge / 1024; ++i) ASSERT_EQ(queue.take(1024), counting(1024)) << i;
    EXPECT_LE(queue.capacity(), ByteQueue::kKeptCapacity);
}

}  // namespace
}  // namespace quarn
