#include "base/EventLoop.hpp"
#include "base/ThreadQueue.hpp"
#include "support/PumpUntil.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quarn {
namespace {

TEST(ThreadQueue, RunsJobsInOrderOnItsOwnThread)
{
    ThreadQueue q("test.queue");
    std::vector<int> order;
    std::atomic<bool> wasCurrent{false};
    for (int i = 0; i < 100; ++i) q.async([&, i] { order.push_back(i); });
    q.async([&] { wasCurrent = q.isCurrent(); });
    q.drain();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(q.isCurrent());
}

TEST(ThreadQueue, DelayedJobRunsAfterImmediateOnesAndCanBeCancelled)
{
    ThreadQueue q("test.queue");
    // Hold the queue until everything is posted, so the order depends on due times alone.
    std::promise<void> release;
    q.async([gate = release.get_future().share()] { gate.wait(); });
    std::promise<std::string> done;
    std::string order;
    Cancellable cancelled = q.asyncAfter(0.0, [&] { order += "x"; });
    cancelled.cancel();
    q.asyncAfter(0.05, [&] {
        order += "late";
        done.set_value(order);
    });
    q.async([&] { order += "now,"; });
    release.set_value();
    EXPECT_EQ(done.get_future().get(), "now,late");
}

// The system's tools show a thread by the name it was given, never cut from the front.
TEST(ThreadQueue, NamesItsThreadWithinTheSystemsLimit)
{
    struct Case {
        std::string label;
        std::string threadName;
        std::string shown;
    };
    for (const Case& c : {Case{"jp.kalveno.quarn.display-server", "quarn.server", "quarn.server"},
                          Case{"test.queue", "", "test.queue"}, Case{"jp.kalveno.quarn.usb", "", "jp.kalveno.quar"}}) {
        ThreadQueue q(c.label, c.threadName);
        char name[32] = {};
        q.async([&] { pthread_getname_np(pthread_self(), name, sizeof name); });
        q.drain();
        EXPECT_EQ(std::string(name), c.shown) << c.label;
        EXPECT_EQ(q.label(), c.label);
    }
}

TEST(EventLoop, ServesJobsPostedFromOtherThreadsTimersAndDescriptorsThenStops)
{
    EventLoop loop;
    std::vector<std::string> events;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    Cancellable watch = loop.watchReadable(fds[0], [&] {
        char c;
        while (::read(fds[0], &c, 1) == 1) events.push_back(std::string("fd:") + c);
        loop.asyncAfter(0.001, [&] {
            events.push_back("timer");
            EXPECT_TRUE(loop.isCurrent());
            loop.stop();
        });
    });
    std::thread poster([&] {
        loop.async([&] {
            events.push_back("posted");
            ASSERT_EQ(::write(fds[1], "z", 1), 1);
        });
    });
    loop.run();
    poster.join();
    EXPECT_EQ(events, (std::vector<std::string>{"posted", "fd:z", "timer"}));
    watch.cancel();
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace quarn

namespace quarn {
namespace {

// Whether a thread of this process has the name, as the system lists its threads.
bool threadNamed(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

TEST(ThreadQueue, CanBeDestroyedByOneOfItsOwnJobs)
{
    const std::string threadName = "quarn.selfend";
    auto queue = std::make_unique<ThreadQueue>("test.self-destroying", threadName);
    ASSERT_TRUE(testing::pollUntil([&] { return threadNamed(threadName); }, 10.0));
    std::promise<void> destroyed;
    auto* raw = queue.release();
    raw->async([raw, &destroyed] {
        delete raw;
        destroyed.set_value();
    });
    destroyed.get_future().wait();
    // The queue's thread ends by itself. Under AddressSanitizer any touch of the freed queue
    // fails; under ThreadSanitizer so does `async` touching the queue once its job may have run.
    EXPECT_TRUE(testing::pollUntil([&] { return !threadNamed(threadName); }, 10.0));
}

}  // namespace
}  // namespace quarn
