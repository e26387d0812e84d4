#include "support/AppEnvironment.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>

namespace quarn {
namespace {

class AppProcess : public ::testing::TestWithParam<int> {};

TEST_P(AppProcess, TerminationSignalEndsTheProgramWithStatusZero)
{
    testing::TemporaryFolder home;
    // A serial folder that does not exist: no dongle to find.
    testing::ChildProcess app(QUARN_BINARY, {}, testing::appEnvironment(home.path(), home.path() / "devices"));
    ASSERT_TRUE(app.waitForLine("quarn: ready", 30.0)) << app.output();
    app.signal(GetParam());
    EXPECT_EQ(app.waitForExit(30.0), 0) << app.output();
}

INSTANTIATE_TEST_SUITE_P(Signals, AppProcess, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
}  // namespace quarn
