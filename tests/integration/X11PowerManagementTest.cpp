#include "platform/linux/X11PowerManagement.hpp"
#include "support/PumpUntil.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace quarn::linux_desktop {
namespace {

// A display number far above those the test servers take.
constexpr const char* kNoServer = ":65432";

class X11PowerManagementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.log();
        x = XOpenDisplay(server.displayName().c_str());
        ASSERT_TRUE(x);
    }

    void TearDown() override
    {
        if (x) XCloseDisplay(x);
    }

    bool dpmsEnabled()
    {
        CARD16 level = 0;
        BOOL enabled = False;
        DPMSInfo(x, &level, &enabled);
        return enabled;
    }

    bool screenSaverOn()
    {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        XScreenSaverQueryInfo(x, DefaultRootWindow(x), info);
        bool on = info->state == ScreenSaverOn;
        XFree(info);
        return on;
    }

    bool screenSaverComesOnWithin(double seconds)
    {
        return testing::pollUntil([&] { return screenSaverOn(); }, seconds);
    }

    testing::XorgDummyServer server;
    ::Display* x = nullptr;
    X11PowerManagement power{server.displayName()};
};

TEST_F(X11PowerManagementTest, BlankedScreenIsAsleepUntilUserActivity)
{
    EXPECT_FALSE(power.isMainDisplayAsleep());
    XForceScreenSaver(x, ScreenSaverActive);
    XSync(x, False);
    ASSERT_TRUE(screenSaverOn());
    EXPECT_TRUE(power.isMainDisplayAsleep());

    power.declareUserActivity("KALVENO Quarn");
    EXPECT_FALSE(screenSaverOn());
    EXPECT_FALSE(power.isMainDisplayAsleep());
}

TEST_F(X11PowerManagementTest, AssertionsKeepTheIdleScreenSaverOffUntilTheLastIsReleased)
{
    constexpr int kIdleSeconds = 1;
    // Well past the idle time: a screen saver not held off would be on by then.
    constexpr double kHeldSeconds = 3 * kIdleSeconds;
    constexpr double kWaitSeconds = 15;
    XSetScreenSaver(x, kIdleSeconds, 0, DontPreferBlanking, AllowExposures);
    XResetScreenSaver(x);
    XSync(x, False);

    auto first = power.preventDisplaySleep("first");
    auto second = power.preventDisplaySleep("second");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name(), "first");
    first.reset();
    EXPECT_FALSE(screenSaverComesOnWithin(kHeldSeconds));
    EXPECT_FALSE(power.isMainDisplayAsleep());

    second.reset();
    EXPECT_TRUE(screenSaverComesOnWithin(kWaitSeconds));
    EXPECT_TRUE(power.isMainDisplayAsleep());
}

TEST_F(X11PowerManagementTest, AServerThatGoesAwayOrNeverWasIsHandled)
{
    auto held = power.preventDisplaySleep("held");
    ASSERT_TRUE(held);
    XCloseDisplay(x);
    x = nullptr;
    server.stop();
    // Another server may take over the display number at once (tests run side by side), so
    // only the release itself is checked: it returns and does not end the process.
    power.isMainDisplayAsleep();
    held.reset();

    X11PowerManagement nowhere(kNoServer);
    EXPECT_FALSE(nowhere.isMainDisplayAsleep());
    nowhere.declareUserActivity("KALVENO Quarn");
    EXPECT_EQ(nowhere.preventDisplaySleep("none"), nullptr);
}

}  // namespace
}  // namespace quarn::linux_desktop
