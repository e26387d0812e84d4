#include "display/WindowPlacer.hpp"

#include "base/ManualQueue.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

constexpr ProcessId kOwnPid = 10;
constexpr ProcessId kRunning = 100;
constexpr ProcessId kLaunched = 200;
constexpr Point kOnMac{700, 400};
constexpr Point kOnPhone{1800, 200};
// Off both displays, so that every placement moves it.
constexpr Rect kOffFrame{-3000, 100, 1600, 1000};
// Where kOffFrame lands on the 800 x 369 phone display at (1440, 0).
constexpr Rect kPlacedFrame{1440, 30, 800, 339};

class WindowPlacerTest : public ::testing::Test {
protected:
    WindowPlacerTest()
    {
        sim.windowServer->addDisplay({std::nullopt, {0, 0, 1440, 900}, false, 0});
        phone = sim.windowServer->addDisplay({std::nullopt, {1440, 0, 800, 369}, false, 0});
        sim.desktop->setOwnProcessId(kOwnPid);
        sim.desktop->addApplication({kOwnPid, ActivationPolicy::regular});
        sim.desktop->addApplication({kRunning, ActivationPolicy::regular});
        sim.eventPoster->setCursor(kOnPhone);
    }

    WindowElement open(ProcessId pid, Rect frame = kOffFrame,
                       const char* subrole = Accessibility::kStandardWindowSubrole)
    {
        sim::SimDesktop::WindowAttributes attributes{.frame = frame};
        attributes.subrole = subrole;
        return sim.desktop->openWindow(pid, attributes);
    }

    Rect frameOf(WindowElement window) { return sim.desktop->frame(window).value(); }

    sim::SimPlatform sim;
    ManualQueue queue;
    WindowPlacer placer{queue, sim.platform()};
    DisplayId phone = 0;
};

TEST(WindowPlacerRule, ShrinksToFitBelowTheTopStripAndLeavesWindowsCentredOnTheDisplay)
{
    const Rect display{1440, 0, 800, 369};
    struct Case {
        Rect frame;
        std::optional<Rect> placed;
    } cases[] = {
        {{0, 0, 1600, 1000}, Rect{1440, 30, 800, 339}},
        {{100, 100, 200, 100}, Rect{1740, 149.5, 200, 100}},
        // The centre is on the display: stays, although the window reaches past it.
        {{1500, 0, 600, 700}, std::nullopt},
        // The right edge is outside the display, so a centre on it is not.
        {{2140, 0, 200, 100}, Rect{1740, 149.5, 200, 100}},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowPlacer::placement(c.frame, display), c.placed) << c.frame.x;
}

TEST_F(WindowPlacerTest, ALaunchWithTheCursorOnThePhoneBringsItsStandardWindowsOver)
{
    placer.start(phone);
    sim.desktop->launch({kLaunched, ActivationPolicy::regular});
    WindowElement first = open(kLaunched);  // open before the launch is heard of
    WindowElement dialog = open(kLaunched, kOffFrame, "AXDialog");
    queue.runUntilIdle();
    queue.advance(0.39);
    EXPECT_EQ(frameOf(first), kOffFrame);
    queue.advance(0.01);
    EXPECT_EQ(frameOf(first), kPlacedFrame);

    // The cursor has left, so the new window is not moved when it opens, but the launch's
    // later rounds do not look at the cursor again.
    sim.eventPoster->setCursor(kOnMac);
    WindowElement later = open(kLaunched);
    queue.advance(0.5);
    EXPECT_EQ(frameOf(later), kOffFrame);
    queue.advance(0.1);
    EXPECT_EQ(frameOf(later), kPlacedFrame);
    WindowElement last = open(kLaunched);
    queue.advance(1.0);
    EXPECT_EQ(frameOf(last), kPlacedFrame);
    EXPECT_EQ(frameOf(dialog), kOffFrame);
}

TEST_F(WindowPlacerTest, ALaunchWithTheCursorOnTheMacMovesNothingButIsWatched)
{
    placer.start(phone);
    sim.eventPoster->setCursor(kOnMac);
    sim.desktop->launch({kLaunched, ActivationPolicy::regular});
    WindowElement first = open(kLaunched);
    queue.runUntilIdle();
    queue.advance(3);
    EXPECT_EQ(frameOf(first), kOffFrame);
    EXPECT_EQ(sim.desktop->observerCount(kLaunched), 1u);

    // Placed at once and again once it has settled (here: the application moved it back).
    sim.eventPoster->setCursor(kOnPhone);
    WindowElement next = open(kLaunched);
    queue.runUntilIdle();
    EXPECT_EQ(frameOf(next), kPlacedFrame);
    sim.desktop->setPosition(next, {kOffFrame.x, kOffFrame.y});
    queue.advance(0.29);
    EXPECT_NE(frameOf(next), kPlacedFrame);
    queue.advance(0.01);
    EXPECT_EQ(frameOf(next), kPlacedFrame);
}

TEST_F(WindowPlacerTest, OnlyOtherRegularApplicationsAreWatched)
{
    sim.desktop->addApplication({300, ActivationPolicy::accessory});
    placer.start(phone);
    sim.desktop->launch({400, ActivationPolicy::prohibited});
    sim.desktop->launch({kLaunched, ActivationPolicy::regular});
    queue.runUntilIdle();
    EXPECT_EQ(sim.desktop->observerCount(kRunning), 1u);
    EXPECT_EQ(sim.desktop->observerCount(kLaunched), 1u);
    EXPECT_EQ(sim.desktop->observerCount(kOwnPid), 0u);
    EXPECT_EQ(sim.desktop->observerCount(300), 0u);
    EXPECT_EQ(sim.desktop->observerCount(400), 0u);

    WindowElement own = open(kOwnPid);
    WindowElement accessory = open(300);
    WindowElement other = open(kRunning);
    queue.advance(3);
    EXPECT_EQ(frameOf(own), kOffFrame);
    EXPECT_EQ(frameOf(accessory), kOffFrame);
    EXPECT_EQ(frameOf(other), kPlacedFrame);

    // A restart rebuilds the observers rather than adding to them.
    placer.start(phone);
    EXPECT_EQ(sim.desktop->observerCount(kRunning), 1u);
}

TEST_F(WindowPlacerTest, AfterStopNothingMovesNotEvenWhatWasScheduled)
{
    placer.start(phone);
    WindowElement window = open(kRunning);
    queue.runUntilIdle();
    EXPECT_EQ(frameOf(window), kPlacedFrame);
    sim.desktop->setPosition(window, {kOffFrame.x, kOffFrame.y});
    placer.stop();
    queue.advance(1);
    EXPECT_EQ(frameOf(window).x, kOffFrame.x);
    EXPECT_EQ(sim.desktop->observerCount(kRunning), 0u);

    WindowElement after = open(kRunning);
    sim.desktop->launch({kLaunched, ActivationPolicy::regular});
    queue.advance(3);
    EXPECT_EQ(frameOf(after), kOffFrame);
    EXPECT_EQ(sim.desktop->observerCount(kLaunched), 0u);
    EXPECT_FALSE(placer.displayID());
}

TEST_F(WindowPlacerTest, WithoutTrustOrWithoutThePhoneDisplayNothingMoves)
{
    sim.desktop->setTrusted(false);
    placer.start(phone);
    WindowElement window = open(kRunning);
    queue.advance(1);
    sim.desktop->setTrusted(true);
    EXPECT_EQ(frameOf(window), kOffFrame);

    // The display goes before the settled window's second placement: it stays where it is.
    placer.start(phone);
    WindowElement orphan = open(kRunning);
    queue.runUntilIdle();
    sim.desktop->setPosition(orphan, {kOffFrame.x, kOffFrame.y});
    sim.windowServer->removeDisplay(phone);
    queue.advance(1);
    EXPECT_EQ(frameOf(orphan).x, kOffFrame.x);
}

}  // namespace
}  // namespace quarn
