#include "base/WriteCoalescer.hpp"
#include "base/ManualQueue.hpp"
#include "base/ThreadQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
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
    // end of each interval (never sooner, never later), the last with the last value.
    std::vector<double> writtenAt;
    const double start = main.uptime();
    for (int i = 2; i <= 1001; ++i) {
        change(i);
        main.advance(0.01);
        if (written.size() > writtenAt.size() + 1) writtenAt.push_back(main.uptime() - start);
    }
    main.advance(kInterval);
    ASSERT_EQ(writtenAt.size(), 10u);
    for (std::size_t i = 0; i < writtenAt.size(); ++i) EXPECT_NEAR(writtenAt[i], double(i + 1) * kInterval, 0.011);
    EXPECT_EQ(written.size(), 11u);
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

// Changes requested from several threads while writes run on a queue's thread: writes never
// overlap, and the last write, at the latest the one destroying the coalescer makes, holds the
// last change.
TEST(WriteCoalescer, RequestsFromSeveralThreadsEndInOneLastWriteOfEverything)
{
    constexpr int kThreads = 4;
    constexpr int kChangesEach = 500;
    std::atomic<int> changes{0};
    std::atomic<bool> writing{false};
    std::atomic<int> overlaps{0};
    int lastWritten = -1;
    auto writeQueue = std::make_shared<ThreadQueue>("writes");
    auto coalescer = std::make_unique<WriteCoalescer>(writeQueue, 0.001, [&] {
        if (writing.exchange(true)) ++overlaps;
        lastWritten = changes.load();
        writing = false;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kChangesEach; ++i) {
                ++changes;
                coalescer->request();
                if (i % 100 == 0) coalescer->flush();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    coalescer.reset();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(lastWritten, kThreads * kChangesEach);
}

}  // namespace
}  // namespace quarn
