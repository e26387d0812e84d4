#include "base/ManualQueue.hpp"
#include "base/WriteCoalescer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quarn {
namespace {

constexpr double kInterval = 1.0;

// A value saved through a coalescer on virtual time: every write records what it saved.
class WriteCoalescerTest : public ::testing::Test {
protected:
    void change(int to)
    {
        value = to;
        coalescer->request();
    }

    ManualQueue main;
    std::shared_ptr<SerialQueue> writeQueue = main.makeQueue("writes");
    int value = 0;
    std::vector<int> written;
    std::unique_ptr<WriteCoalescer> coalescer =
        std::make_unique<WriteCoalescer>(writeQueue, kInterval, [this] { written.push_back(value); });
};

TEST_F(WriteCoalescerTest, LoneChangeIsWrittenAtOnceAndAFloodAtMostOncePerInterval)
{
    change(1);
    main.runUntilIdle();
    EXPECT_EQ(written, std::vector<int>{1});

    // 1000 changes over 10 s: the first interval's write is already done, then one write at the
    // end of each interval, the last with the last value.
    for (int i = 2; i <= 1001; ++i) {
        change(i);
        main.advance(0.01);
    }
    main.advance(kInterval);
    EXPECT_LE(written.size(), 12u);
    EXPECT_EQ(written.back(), 1001);

    // Quiet again: the next lone change goes at once.
    written.clear();
    main.advance(5 * kInterval);
    change(7);
    main.runUntilIdle();
    EXPECT_EQ(written, std::vector<int>{7});
}

TEST_F(WriteCoalescerTest, FlushWritesWhatIsPendingAtOnceAndNothingTwice)
{
    change(1);
    main.runUntilIdle();
    change(2);
    change(3);
    coalescer->flush();
    EXPECT_EQ(written, (std::vector<int>{1, 3}));

    coalescer->flush();
    main.advance(3 * kInterval);
    EXPECT_EQ(written, (std::vector<int>{1, 3}));
}

TEST_F(WriteCoalescerTest, DestroyingWritesWhatIsPendingAndLeavesQueuedJobsIdle)
{
    change(1);
    change(2);  // queued, not yet run
    coalescer.reset();
    EXPECT_EQ(written, std::vector<int>{2});
    main.advance(3 * kInterval);
    EXPECT_EQ(written, std::vector<int>{2});
}

}  // namespace
}  // namespace quarn
