/*
 * Checks how QtMainQueue runs immediate, delayed and repeating jobs and callbacks for a readable
 * descriptor. Each test queues its work, calls serveUntil with the condition it is waiting for,
 * and then checks what ran.
 */
#include "app/QtMainQueue.hpp"

#include "ServeUntil.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace quarn {
namespace {

using testing::serveUntil;

TEST(QtMainQueue, JobsRunInOrderOnTheMainThreadFromAnyThread)
{
    QtMainQueue queue;
    std::vector<int> ran;
    bool onMain = true;
    queue.async([&] { ran.push_back(1); });
    std::thread other([&] {
        queue.async([&] {
            onMain = onMain && queue.isCurrent();
            ran.push_back(2);
        });
    });
    // Joining before the third job is queued fixes the order of submission; otherwise 2 and 3
    // could be queued either way round.
    other.join();
    queue.async([&] { ran.push_back(3); });
    EXPECT_TRUE(queue.isCurrent());
    serveUntil([&] { return ran.size() == 3; });
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(onMain);
}

TEST(QtMainQueue, DelayedJobsRunByDueTimeAndCancelledOnesNever)
{
    QtMainQueue queue;
    std::vector<int> ran;
    // Queued as 30, 10, 20 so that the expected 10, 30 can only come from ordering by due time.
    queue.asyncAfter(0.03, [&] { ran.push_back(30); });
    queue.asyncAfter(0.01, [&] { ran.push_back(10); });
    queue.asyncAfter(0.02, [&] { ran.push_back(20); }).cancel();
    Cancellable ticks = queue.every(0.005, [&] { ran.push_back(0); });
    serveUntil([&] { return !ran.empty() && ran.back() == 30; });
    ticks.cancel();
    // The repeating job ran while it was wanted, and not once after its cancelling: a job due
    // several of its intervals later finds no more of it.
    const auto ticked = std::count(ran.begin(), ran.end(), 0);
    EXPECT_GE(ticked, 1);
    bool later = false;
    // Six intervals of the 0.005 s repeating job, enough for a surviving one to show.
    queue.asyncAfter(0.03, [&] { later = true; });
    serveUntil([&] { return later; });
    EXPECT_EQ(std::count(ran.begin(), ran.end(), 0), ticked);
    // The number of ticks depends on timing, so they are dropped before the order is compared.
    std::erase(ran, 0);
    EXPECT_EQ(ran, (std::vector<int>{10, 30}));
}

TEST(QtMainQueue, ReadWatchFiresWhileDataWaitsAndStopsWhenCancelled)
{
    QtMainQueue queue;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int reads = 0;
    Cancellable watch = queue.watchReadable(fds[0], [&] {
        char byte;
        // Takes one byte per call, so "ab" needs two calls: the watch must fire again for the byte
        // still waiting.
        if (::read(fds[0], &byte, 1) == 1) ++reads;
    });
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    serveUntil([&] { return reads == 2; });
    EXPECT_EQ(reads, 2);

    // Cancelled, then the descriptor closed: the loop neither calls back nor polls it again.
    watch.cancel();
    // This byte stays unread, so a watch still active would raise the count to 3.
    ASSERT_EQ(::write(fds[1], "c", 1), 1);
    bool later = false;
    queue.asyncAfter(0.05, [&] { later = true; });
    serveUntil([&] { return later; });
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace quarn
