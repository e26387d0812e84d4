/*
 * Checks that a job wrapped by a liveness token runs while the token exists and turns into a no-op
 * once it is destroyed, both when called directly and when fired by a timer.
 */
#include "base/Liveness.hpp"

#include "base/ManualQueue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

TEST(Liveness, AGuardedJobRunsWithItsArgumentsWhileTheOwnerLivesAndNeverAfter)
{
    ManualQueue queue;
    std::vector<std::string> log;
    // The owner's token, as the owner would hold it as a member.
    auto alive = std::make_unique<Liveness>();
    auto told = alive->guard([&log](const std::string& what, int times) {
        for (int i = 0; i < times; ++i) log.push_back(what);
    });
    queue.asyncAfter(1.0, alive->guard([&log] { log.push_back("timer"); }));

    told("now", 2);
    queue.advance(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"now", "now", "timer"}));

    queue.asyncAfter(1.0, alive->guard([&log] { log.push_back("too late"); }));
    // Both the new timer and the wrapper in told outlive the token here. Each is then invoked and
    // must do nothing, so the log stays at its three entries.
    alive.reset();
    told("gone", 1);
    queue.advance(1.0);
    EXPECT_EQ(log.size(), 3u) << "nothing runs once the owner is gone";
}

}  // namespace
}  // namespace quarn
