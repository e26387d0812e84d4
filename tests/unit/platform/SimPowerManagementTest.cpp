/*
 * Drives the simulated power management through display sleep and wake-up, with a manual clock in
 * place of real time, and checks the permission answers of the simulated screen capture. An
 * assertion is a token whose lifetime is the hold on the display: destroying it releases the hold,
 * and idle sleep succeeds only when none is left.
 */
#include "platform/sim/SimPowerManagement.hpp"
#include "base/ManualQueue.hpp"
#include "platform/sim/SimScreenCapture.hpp"

#include <gtest/gtest.h>

namespace quarn::sim {
namespace {

class SimPowerManagementTest : public ::testing::Test {
protected:
    void SetUp() override { power.useClock(clock); }

    // Declared before the object that uses it, so it is destroyed after it.
    ManualQueue clock;
    SimPowerManagement power;
};

TEST_F(SimPowerManagementTest, AssertionsKeepTheDisplayFromIdleSleepUntilEveryOneIsReleased)
{
    auto first = power.preventDisplaySleep("first");
    auto second = power.preventDisplaySleep("second");
    ASSERT_TRUE(first && second);
    // Names are listed in the order they were taken.
    EXPECT_EQ(power.heldAssertions(), (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(power.idleTimeout());

    first.reset();
    EXPECT_EQ(power.heldAssertions(), (std::vector<std::string>{"second"}));
    EXPECT_FALSE(power.idleTimeout());
    EXPECT_FALSE(power.isMainDisplayAsleep());

    second.reset();
    EXPECT_TRUE(power.idleTimeout());
    EXPECT_TRUE(power.isMainDisplayAsleep());
    // Counts what was ever taken, not what is still held: both are released by now.
    EXPECT_EQ(power.assertionsTaken(), 2);
}

TEST_F(SimPowerManagementTest, ForcedSleepIgnoresAssertionsAndActivityWakesAfterTheDelay)
{
    auto held = power.preventDisplaySleep("held");
    power.setWakeDelay(0.25);
    power.sleepDisplay();
    EXPECT_TRUE(power.isMainDisplayAsleep());

    // The wake-up is due 0.25 s after this first call: 0.2 + 0.05 reaches it. Had the second call
    // restarted the delay, the display would sleep until 0.45.
    power.declareUserActivity("wake");
    clock.advance(0.2);
    // A second declaration does not push the wake-up back.
    power.declareUserActivity("again");
    EXPECT_TRUE(power.isMainDisplayAsleep());
    clock.advance(0.05);
    EXPECT_FALSE(power.isMainDisplayAsleep());
    EXPECT_EQ(power.activityDeclarations(), (std::vector<std::string>{"wake", "again"}));
}

TEST_F(SimPowerManagementTest, RefusedAssertionGivesNoTokenAndAnAssertionMayOutliveItsMaker)
{
    power.setRefusingAssertions(true);
    EXPECT_EQ(power.preventDisplaySleep("refused"), nullptr);
    EXPECT_TRUE(power.heldAssertions().empty());

    std::unique_ptr<PowerManagement::Assertion> token;
    {
        SimPowerManagement shortLived;
        token = shortLived.preventDisplaySleep("outlives");
    }
    ASSERT_TRUE(token);
    EXPECT_EQ(token->name(), "outlives");
    // Releasing must work although the object that gave the token is already destroyed.
    token.reset();
}

TEST(SimScreenCapturePermissionTest, RequestsAreCountedAndNeverGrantByThemselves)
{
    SimScreenCapture capture;
    capture.addDisplay(1);
    capture.setPermitted(false);
    EXPECT_FALSE(capture.hasPermission());
    EXPECT_FALSE(capture.requestPermission());
    EXPECT_FALSE(capture.requestPermission());
    EXPECT_EQ(capture.permissionRequests(), 2);
    // Without permission the list of displays is an exception, not an empty list.
    EXPECT_THROW(capture.shareableDisplays(), ScreenCaptureError);

    capture.setPermitted(true);
    EXPECT_TRUE(capture.hasPermission());
    EXPECT_TRUE(capture.requestPermission());
    EXPECT_EQ(capture.shareableDisplays(), (std::vector<std::uint32_t>{1}));
}

}  // namespace
}  // namespace quarn::sim
