#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace quarn {
namespace {

class AppProcess : public ::testing::TestWithParam<int> {};

TEST_P(AppProcess, TerminationSignalEndsTheProgramWithStatusZero)
{
    testing::TemporaryFolder home;
    // A serial folder that does not exist: no dongle to find.
    testing::ProgramUnderTest app(QUARN_BINARY, home.path(), home.path() / "devices");
    ASSERT_TRUE(app.waitUntilReady()) << app.output();
    app.signal(GetParam());
    EXPECT_EQ(app.waitForExit(30.0), 0) << app.output();
}

INSTANTIATE_TEST_SUITE_P(Signals, AppProcess, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// The settings' start-up runs at every launch, without a dongle ever reporting a phone model.
TEST(AppLaunch, SettingsStartUpRunsBeforeTheProgramIsReady)
{
    testing::TemporaryFolder home;
    const auto defaultsFile = home.path() / ".config" / "jp.kalveno.quarn" / "defaults.json";
    std::filesystem::create_directories(defaultsFile.parent_path());
    std::ofstream(defaultsFile) << nlohmann::json{
        {"allowedDisplayClients", {{"type", "data"}, {"value", "AAEC"}}},
        {"videoQuality", {{"type", "string"}, {"value", "high"}}},
        {"edge", {{"type", "string"}, {"value", "left"}}},
    }.dump();

    testing::ProgramUnderTest app(QUARN_BINARY, home.path(), home.path() / "devices");
    ASSERT_TRUE(app.waitUntilReady()) << app.output();

    // Writes are gathered: the start-up's changes reach the file within about a second.
    nlohmann::json stored;
    EXPECT_TRUE(testing::pollUntil(
        [&] {
            std::ifstream in(defaultsFile);
            stored = nlohmann::json::parse(in, nullptr, false);
            return stored.is_object() && !stored.contains("allowedDisplayClients");
        },
        10.0));
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["videoQuality"]["value"], "auto");
    EXPECT_EQ(stored["videoQualityAutoMigrated"]["value"], true);
    EXPECT_EQ(stored["edge"]["value"], "left");

    EXPECT_EQ(app.terminate(), 0) << app.output();
}

}  // namespace
}  // namespace quarn
