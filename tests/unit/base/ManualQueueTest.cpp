/*
 * Checks the queue that the other tests use in place of real time. Its clock moves when a test
 * calls advance, which runs the timers that fall due on the way; runUntilIdle runs the waiting
 * jobs and leaves later timers alone. Queues made from one another share that clock, and
 * descriptors are served separately through pumpIo.
 */
#include "base/ManualQueue.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

TEST(ManualQueue, RunsJobsInOrderAndTimersInTimeOrder)
{
    ManualQueue q;
    std::vector<std::string> order;
    q.asyncAfter(2.0, [&] { order.push_back("t2"); });
    q.asyncAfter(1.0, [&] { order.push_back("t1"); });
    q.async([&] { order.push_back("a"); });
    q.async([&] { order.push_back("b"); });
    q.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));

    double start = q.uptime();
    // The clock goes the full 1.5 s, past the timer at 1.0. The next 0.5 s lands exactly on 2.0,
    // which shows that a timer due at the very end of an advance still runs.
    q.advance(1.5);
    EXPECT_EQ(order.back(), "t1");
    EXPECT_DOUBLE_EQ(q.uptime(), start + 1.5);
    q.advance(0.5);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "t1", "t2"}));
}

TEST(ManualQueue, JobSeesItsOwnDueTimeAndChainedTimersFallInsideOneAdvance)
{
    ManualQueue q;
    double start = q.uptime();
    std::vector<double> seen;
    // The inner delay counts from the job's own due time, 1.0 + 2.0 = 3.0, and not from the end of
    // the advance at 10.0.
    q.asyncAfter(1.0, [&] {
        seen.push_back(q.uptime() - start);
        q.asyncAfter(2.0, [&] { seen.push_back(q.uptime() - start); });
    });
    q.advance(10.0);
    EXPECT_EQ(seen, (std::vector<double>{1.0, 3.0}));
}

TEST(ManualQueue, CancelledTimerNeverRuns)
{
    ManualQueue q;
    bool ran = false;
    Cancellable handle = q.asyncAfter(8.0, [&] { ran = true; });
    q.advance(7.9);
    handle.cancel();
    // This takes the clock to 8.9, past the due time of 8.0, so the timer would have run had it
    // not been cancelled.
    q.advance(1.0);
    EXPECT_FALSE(ran);
}

TEST(ManualQueue, CancelledTimersAreLetGoWithTheirCapturesLongBeforeTheirTime)
{
    // Connections that each set a 10 s timeout and go at once, thousands of times: what the
    // cancelled timeouts hold stays as small as the few that are alive.
    ManualQueue q;
    int ran = 0;
    bool keptRan = false;
    Cancellable kept = q.asyncAfter(10.0, [&] { keptRan = true; });
    std::vector<std::weak_ptr<int>> captures;
    for (int i = 0; i < 5000; ++i) {
        auto capture = std::make_shared<int>(i);
        // After each round the job's closure holds the sole strong reference, so a weak pointer
        // that has not expired means the queue still keeps that closure.
        captures.push_back(capture);
        q.asyncAfter(10.0, [capture, &ran] { ++ran; }).cancel();
    }
    const auto held = std::count_if(captures.begin(), captures.end(), [](const auto& c) { return !c.expired(); });
    // The bound leaves room for a queue that clears cancelled timers in batches and not at each
    // cancel.
    EXPECT_LE(held, 128);
    q.advance(10.0);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(keptRan);
}

TEST(ManualQueue, RepeatingTimerTicksUntilCancelled)
{
    ManualQueue q;
    int ticks = 0;
    Cancellable timer = q.every(0.1, [&] { ++ticks; });
    q.advance(1.0);
    // The tenth tick falls at the end of the advance and is counted.
    EXPECT_EQ(ticks, 10);
    timer.cancel();
    q.advance(1.0);
    EXPECT_EQ(ticks, 10);
}

TEST(ManualQueue, SharedClockInterleavesQueuesAndKnowsWhichIsCurrent)
{
    ManualQueue main;
    auto other = main.makeQueue("other");
    std::vector<std::string> order;
    other->asyncAfter(2.0, [&] {
        EXPECT_TRUE(other->isCurrent());
        EXPECT_FALSE(main.isCurrent());
        order.push_back("other");
    });
    main.asyncAfter(1.0, [&] {
        EXPECT_TRUE(main.isCurrent());
        order.push_back("main");
    });
    // Advancing one queue runs the timers of both in order of due time, 1.0 before 2.0, although
    // the later one was posted first.
    main.advance(3.0);
    EXPECT_EQ(order, (std::vector<std::string>{"main", "other"}));
    EXPECT_FALSE(main.isCurrent());
}

TEST(ManualQueue, WatchesDescriptorsWithoutMovingTime)
{
    ManualQueue q;
    int fds[2];
    // Non-blocking ends let a read from an empty pipe return at once, where it would otherwise
    // hang the test.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    std::string received;
    Cancellable watch = q.watchReadable(fds[0], [&] {
        char buffer[16];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    });
    double start = q.uptime();
    ASSERT_EQ(::write(fds[1], "hi", 2), 2);
    EXPECT_TRUE(q.pumpIo(5.0));
    EXPECT_EQ(received, "hi");
    EXPECT_EQ(q.uptime(), start);
    // The watch ends before its descriptor is closed, since the system may give the same number to
    // the next file opened.
    watch.cancel();
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace quarn
