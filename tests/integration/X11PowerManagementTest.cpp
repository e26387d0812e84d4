#include "platform/linux/X11PowerManagement.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace quarn::linux_desktop {
namespace {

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
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (screenSaverOn()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return screenSaverOn();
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

TEST_F(X11PowerManagementTest, WithoutAServerNothingIsAsleepAndNoAssertionIsGiven)
{
    XCloseDisplay(x);
    x = nullptr;
    server.stop();
    EXPECT_FALSE(power.isMainDisplayAsleep());
    power.declareUserActivity("KALVENO Quarn");
    EXPECT_EQ(power.preventDisplaySleep("none"), nullptr);
}

}  // namespace
}  // namespace quarn::linux_desktop
