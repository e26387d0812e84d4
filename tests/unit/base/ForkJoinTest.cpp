#include "base/ForkJoin.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quarn {
namespace {

// Every part runs exactly once, and all of them have finished when `run` returns, whatever the
// number of parts against the threads; the crew serves run after run.
TEST(ForkJoin, RunsEveryPartOnceAndReturnsWhenAllAreDone)
{
    ForkJoin crew(3, "test.crew");
    EXPECT_EQ(crew.threads(), 4u);
    for (std::size_t parts : {0u, 1u, 3u, 4u, 17u, 100u}) {
        SCOPED_TRACE(parts);
        std::vector<std::atomic<int>> runs(parts);
        crew.run(parts, [&](std::size_t part) { ++runs[part]; });
        for (std::size_t part = 0; part < parts; ++part) EXPECT_EQ(runs[part].load(), 1) << "part " << part;
    }
}

// Parts that wait for each other can only finish when they run at once: the helpers take part.
TEST(ForkJoin, PartsRunOnSeveralThreadsAtOnce)
{
    constexpr std::size_t kParts = 4;
    ForkJoin crew(kParts - 1, "test.crew");
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<std::size_t> arrived = 0;
    crew.run(kParts, [&](std::size_t) {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        ++arrived;
        while (arrived < kParts) std::this_thread::yield();
    });
    EXPECT_EQ(threads.size(), kParts);
}

TEST(ForkJoin, WithoutHelpersTheCallerDoesEveryPart)
{
    ForkJoin alone(0, "test.crew");
    std::set<std::thread::id> threads;
    alone.run(5, [&](std::size_t) { threads.insert(std::this_thread::get_id()); });
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace quarn
