/*
 * Exercises resizing a window by grabbing near its edges, on a simulated desktop. A test opens
 * windows, calls beginResize with a point and a tolerance, feeds pointer positions to resize and
 * reads the resulting frame back from the desktop. A grab lasts from a successful beginResize
 * until endResize or the next beginResize, and outside that span resize changes nothing. Windows
 * opened later lie in front, so the order of the open calls decides which one is tried first.
 */
#include "display/WindowMover.hpp"

#include "platform/sim/SimPlatform.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quarn {
namespace {

using Edges = WindowMover::Edges;

constexpr ProcessId kOwnPid = 10;
constexpr ProcessId kApp = 100;
constexpr ProcessId kOther = 200;
constexpr Rect kFrame{100, 100, 400, 300};
constexpr double kTolerance = 20;  // inner band 8

class WindowMoverTest : public ::testing::Test {
protected:
    WindowMoverTest()
    {
        sim.desktop->setOwnProcessId(kOwnPid);
        for (ProcessId pid : {kOwnPid, kApp, kOther}) sim.desktop->addApplication({pid, ActivationPolicy::regular});
    }

    WindowElement open(ProcessId pid, Rect frame, std::int64_t layer = 0, double alpha = 1)
    {
        return sim.desktop->openWindow(pid, {.frame = frame, .layer = layer, .alpha = alpha});
    }

    sim::SimPlatform sim;
    WindowMover mover{sim.platform()};
};

TEST_F(WindowMoverTest, TheBandReachesOutsideEveryEdgeAndInsideAllButTheTop)
{
    // Behind the window, a second one whose left edge band would catch the point 12 inside.
    open(kOther, {110, 100, 400, 300});
    open(kApp, kFrame);
    // With tolerance 20 the band ends 20 outside and 8 inside: x = 79 is 21 outside the left edge
    // and misses, x = 105 is 5 inside and hits. At the top, y = 97 hits but y = 103, already
    // inside, does not.
    struct Case {
        Point point;
        std::optional<Edges> edges;
    } cases[] = {
        {{95, 250}, Edges::left},    {{105, 250}, Edges::left},
        {{112, 250}, std::nullopt},  // inside, so the search stops at this window
        {{300, 97}, Edges::top},     {{300, 103}, std::nullopt},
        {{300, 395}, Edges::bottom}, {{495, 395}, Edges::right | Edges::bottom},
        {{79, 250}, std::nullopt},   {{90, 90}, Edges::left | Edges::top},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mover.beginResize(c.point, kTolerance), c.edges.has_value()) << c.point.x << "," << c.point.y;
        EXPECT_EQ(mover.isResizing(), c.edges.has_value());
        if (c.edges) {
            EXPECT_EQ(mover.edges(), *c.edges) << c.point.x << "," << c.point.y;
        }
        mover.endResize();
    }
}

TEST_F(WindowMoverTest, AGrabRaisesAndActivatesAndADragMovesTheGrabbedEdges)
{
    WindowElement window = open(kApp, kFrame);
    WindowElement front = open(kOther, {600, 100, 300, 300});
    ASSERT_TRUE(mover.beginResize({495, 395}, kTolerance));
    EXPECT_EQ(sim.desktop->onScreenWindows()->front().ownerPid, kApp);
    EXPECT_EQ(sim.desktop->activeApplication(), kApp);
    // The pointer went 50 right and 30 down from the grab point, so 400 x 300 becomes 450 x 330
    // with the top left corner fixed.
    mover.resize({545, 425});
    EXPECT_EQ(sim.desktop->frame(window), (Rect{100, 100, 450, 330}));
    mover.endResize();
    mover.resize({600, 600});
    EXPECT_EQ(sim.desktop->frame(window), (Rect{100, 100, 450, 330}));
    EXPECT_EQ(sim.desktop->frame(front), (Rect{600, 100, 300, 300}));
}

TEST_F(WindowMoverTest, LeftAndTopDragsKeepTheOppositeEdgeAndStopAtTheMinimumSize)
{
    WindowElement window = open(kApp, kFrame);
    ASSERT_TRUE(mover.beginResize({100, 250}, kTolerance));
    mover.resize({-50, 250});
    EXPECT_EQ(sim.desktop->frame(window), (Rect{-50, 100, 550, 300}));
    // Going 300 right of the grab point would leave a width of 100. The width stops at 240, and x
    // becomes 500 - 240 = 260 so that the right edge stays put.
    mover.resize({400, 250});
    EXPECT_EQ(sim.desktop->frame(window), (Rect{260, 100, 240, 300}));

    // The second grab needs the original frame again: the drag above left the window 240 wide at x
    // = 260.
    sim.desktop->setPosition(window, {kFrame.x, kFrame.y});
    sim.desktop->setSize(window, {kFrame.width, kFrame.height});
    ASSERT_TRUE(mover.beginResize({300, 98}, kTolerance));
    EXPECT_EQ(mover.edges(), Edges::top);
    mover.resize({300, 398});
    EXPECT_EQ(sim.desktop->frame(window), (Rect{100, 260, 400, 140}));
}

TEST_F(WindowMoverTest, OwnInvisibleAndOtherLayerWindowsAreSkipped)
{
    WindowElement behind = open(kOther, kFrame);
    open(kOwnPid, kFrame);
    open(kApp, kFrame, 0, 0.05);
    open(kApp, kFrame, 25);
    // The three windows in front have the same frame, so the point lies in their left band too. It
    // takes the skipping, not the geometry, to reach the one behind.
    ASSERT_TRUE(mover.beginResize({95, 250}, kTolerance));
    mover.resize({85, 250});
    EXPECT_EQ(sim.desktop->frame(behind), (Rect{90, 100, 410, 300}));
}

TEST_F(WindowMoverTest, NothingIsGrabbedWithoutAMatchingAccessibleWindowOrWithBadInput)
{
    WindowElement window = open(kApp, kFrame);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(mover.beginResize({95, 250}, nan));
    EXPECT_FALSE(mover.beginResize({95, 250}, inf));
    EXPECT_FALSE(mover.beginResize({nan, 250}, kTolerance));

    // A grab has to be live here, or the resize calls below would be ignored for want of one and
    // prove nothing about infinite and NaN points.
    ASSERT_TRUE(mover.beginResize({95, 250}, kTolerance));
    mover.resize({inf, 250});
    mover.resize({nan, nan});
    EXPECT_EQ(sim.desktop->frame(window), kFrame);

    // A failed attempt drops the earlier grab.
    sim.desktop->setTrusted(false);
    EXPECT_FALSE(mover.beginResize({95, 250}, kTolerance));
    EXPECT_FALSE(mover.isResizing());
    sim.desktop->setTrusted(true);

    sim.desktop->setWindowListReadable(false);
    EXPECT_FALSE(mover.beginResize({95, 250}, kTolerance));
    sim.desktop->setWindowListReadable(true);

    // The accessibility frame is 2 points off the listed bounds: no match.
    sim.desktop->setSize(window, {402, 300});
    EXPECT_FALSE(mover.axWindow(kApp, kFrame));
    // A difference of 1.9 still matches, so the limit of 2 is exclusive.
    sim.desktop->setSize(window, {401.9, 300});
    EXPECT_EQ(mover.axWindow(kApp, kFrame), window);
}

}  // namespace
}  // namespace quarn
