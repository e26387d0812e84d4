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
    testing::ChildProcess app(QUARN_BINARY, {},
                              {{"HOME", home.path().string()},
                               {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                               {"XDG_DATA_HOME", (home.path() / ".local/share").string()},
                               // an empty folder: no real serial device is touched
                               {"QUARN_SERIAL_DIR", home.path().string()}});
    ASSERT_TRUE(app.waitForLine("quarn: ready", 30.0)) << app.output();
    app.signal(GetParam());
    EXPECT_EQ(app.waitForExit(30.0), 0) << app.output();
}

INSTANTIATE_TEST_SUITE_P(Signals, AppProcess, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
}  // namespace quarn
