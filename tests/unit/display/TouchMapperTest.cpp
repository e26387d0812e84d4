#include "display/TouchMapper.hpp"

#include "base/ManualQueue.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/PostedMice.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quarn {
namespace {

using Phase = TouchEvent::Phase;
using testing::leftMouse;

constexpr ProcessId kApp = 300;
constexpr Rect kShown{1440, 0, 1000, 500};

// The mapper over the simulated desktop, on virtual time; touches on a display at kShown.
class TouchMapperTest : public ::testing::Test {
protected:
    TouchMapperTest()
    {
        sim.eventPoster->setDoubleClickInterval(0.5);
        sim.desktop->addApplication({kApp, ActivationPolicy::regular});
    }
    void touch(Phase phase, double x, double y, float dx = 0, float dy = 0)
    {
        mapper.handle({phase, float(x), float(y), dx, dy}, kShown);
    }
    // Where a touch lands, from the floats the phone sends.
    static Point at(double x, double y)
    {
        return {kShown.x + kShown.width * static_cast<float>(x), kShown.y + kShown.height * static_cast<float>(y)};
    }
    std::vector<MouseEvent> mice() const { return sim.eventPoster->logged<MouseEvent>(); }
    void expectMice(const std::vector<MouseEvent>& expected) const { testing::expectMice(mice(), expected); }

    sim::SimPlatform sim;
    ManualQueue clock;
    WindowMover mover{sim.platform()};
    TouchMapper mapper{sim.eventPoster, mover, clock};
};

TEST_F(TouchMapperTest, TouchesClickAndDragWithMultiClickCounting)
{
    clock.advance(1);
    touch(Phase::down, 0.5, 0.25);
    touch(Phase::move, 0.5, 0.3);
    touch(Phase::up, 0.5, 0.3);
    clock.advance(0.2);
    // Near the first touch-down.
    const double second = 0.25 + 7.5 / kShown.height;
    const double third = second + 8.5 / kShown.height;
    touch(Phase::down, 0.5, second);
    touch(Phase::up, 0.5, second);
    clock.advance(0.2);
    // Within the interval but more than 8 points from the previous touch-down: a new sequence.
    touch(Phase::down, 0.5, third);
    touch(Phase::up, 0.5, third);
    touch(Phase::move, 0.1, 0.1);
    // Past the interval, at the same place: a new sequence too.
    clock.advance(0.6);
    touch(Phase::down, 0.5, third);
    touch(Phase::up, 0.5, third);
    expectMice({
        leftMouse(MouseEventType::leftMouseDown, at(0.5, 0.25), 1),
        leftMouse(MouseEventType::leftMouseDragged, at(0.5, 0.3), 1),
        leftMouse(MouseEventType::leftMouseUp, at(0.5, 0.3), 1),
        leftMouse(MouseEventType::leftMouseDown, at(0.5, second), 2),
        leftMouse(MouseEventType::leftMouseUp, at(0.5, second), 2),
        leftMouse(MouseEventType::leftMouseDown, at(0.5, third), 1),
        leftMouse(MouseEventType::leftMouseUp, at(0.5, third), 1),
        leftMouse(MouseEventType::mouseMoved, at(0.1, 0.1), std::nullopt),
        leftMouse(MouseEventType::leftMouseDown, at(0.5, third), 1),
        leftMouse(MouseEventType::leftMouseUp, at(0.5, third), 1),
    });
    for (const auto& posted : sim.eventPoster->log()) EXPECT_EQ(posted.tap, EventTapLocation::session);

    // Positions that are not numbers map to nowhere.
    sim.eventPoster->clearLog();
    touch(Phase::down, std::numeric_limits<double>::quiet_NaN(), 0.5);
    touch(Phase::move, 0.5, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(sim.eventPoster->log().empty());
}

TEST_F(TouchMapperTest, AGrabbedEdgeResizesOrBecomesOneClick)
{
    const Rect frame{kShown.x + 50, kShown.y + 50, 400, 300};
    WindowElement window = sim.desktop->openWindow(kApp, {.frame = frame});
    const double edgeX = (frame.maxX() - kShown.x) / kShown.width;
    const double middleY = (frame.y + 150 - kShown.y) / kShown.height;
    const float tolerance = static_cast<float>(20 / kShown.width);

    // Moved less than 4 points: a click at the touch-down point, no resize.
    touch(Phase::down, edgeX, middleY, tolerance);
    touch(Phase::move, edgeX + 3 / kShown.width, middleY);
    touch(Phase::up, edgeX + 3 / kShown.width, middleY);
    expectMice({leftMouse(MouseEventType::leftMouseDown, at(edgeX, middleY), 1),
                leftMouse(MouseEventType::leftMouseUp, at(edgeX, middleY), 1)});
    EXPECT_EQ(sim.desktop->frame(window), frame);

    // Moved further: every move resizes, and no click follows.
    sim.eventPoster->clearLog();
    touch(Phase::down, edgeX, middleY, tolerance);
    touch(Phase::move, edgeX + 10 / kShown.width, middleY);
    EXPECT_NEAR(sim.desktop->frame(window)->width, 410, 0.01);
    touch(Phase::move, edgeX + 30 / kShown.width, middleY);
    touch(Phase::up, edgeX + 30 / kShown.width, middleY);
    EXPECT_NEAR(sim.desktop->frame(window)->width, 430, 0.01);
    EXPECT_TRUE(mice().empty());

    // A press that grabs never clicks; a down without a tolerance never grabs.
    const double newEdgeX = edgeX + 30 / kShown.width;
    touch(Phase::press, newEdgeX, middleY, tolerance);
    touch(Phase::up, newEdgeX, middleY);
    EXPECT_TRUE(mice().empty());
    touch(Phase::down, newEdgeX, middleY, 0);
    ASSERT_EQ(mice().size(), 1u);
    EXPECT_EQ(mice()[0].type, MouseEventType::leftMouseDown);
}

TEST_F(TouchMapperTest, TouchesAtAndPastTheEdgesLandOnTheDisplaysOwnPixels)
{
    const Rect b = kShown;
    struct Case {
        double x, y;
        Point expected;
    };
    const Case cases[] = {
        {0, 0, {b.minX(), b.minY()}},
        {1, 1, {b.maxX() - 1, b.maxY() - 1}},
        {1, 0.5, {b.maxX() - 1, b.minY() + b.height * 0.5}},
        {0.5, 1, {b.minX() + b.width * 0.5, b.maxY() - 1}},
        {1.25, -0.5, {b.maxX() - 1, b.minY()}},
        {-3, 7, {b.minX(), b.maxY() - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.x) + ", " + ::testing::PrintToString(c.y));
        sim.eventPoster->clearLog();
        touch(Phase::move, c.x, c.y);
        expectMice({leftMouse(MouseEventType::mouseMoved, c.expected, std::nullopt)});
        EXPECT_TRUE(b.contains(mice().at(0).location));
    }
}

TEST_F(TouchMapperTest, ScrollsWarpTheCursorAndTruncate)
{
    touch(Phase::scroll, 0.25, 0.75, -3.7f, 12.9f);
    touch(Phase::scroll, 0.5, 0.5, 1.0f, std::numeric_limits<float>::quiet_NaN());
    ASSERT_EQ(sim.eventPoster->log().size(), 3u);
    EXPECT_EQ(std::get<sim::SimEventPoster::CursorWarp>(sim.eventPoster->log()[0].event).location, at(0.25, 0.75));
    EXPECT_EQ(std::get<ScrollEvent>(sim.eventPoster->log()[1].event), (ScrollEvent{12, -3, 0}));
    EXPECT_EQ(sim.eventPoster->log()[1].tap, EventTapLocation::session);
    // Not a number: the cursor moves all the same, nothing scrolls.
    EXPECT_EQ(std::get<sim::SimEventPoster::CursorWarp>(sim.eventPoster->log()[2].event).location, at(0.5, 0.5));
}

// A touch cut off by the session's end is lifted once: at the cursor, or where it came down
// when the cursor cannot be read.
TEST_F(TouchMapperTest, ReleaseLiftsAHeldDragOnceWhereTheCursorStandsOrWhereItCameDown)
{
    for (bool cursorReadable : {true, false}) {
        SCOPED_TRACE(cursorReadable);
        sim.eventPoster->setCursorReadable(cursorReadable);
        sim.eventPoster->clearLog();
        clock.advance(1);
        touch(Phase::down, 0.5, 0.5);
        touch(Phase::move, 0.6, 0.6);
        sim.eventPoster->setCursor({1500, 100});  // the user moved the mouse since
        mapper.release();
        mapper.release();
        auto posted = mice();
        ASSERT_EQ(posted.size(), 3u);
        EXPECT_EQ(posted[2].type, MouseEventType::leftMouseUp);
        EXPECT_EQ(posted[2].location, (cursorReadable ? Point{1500, 100} : Point{1940, 250}));
        EXPECT_EQ(posted[2].clickState, 1);
    }
}

TEST_F(TouchMapperTest, ReleaseLetsGoOfAGrabbedEdgeWithoutAClick)
{
    Rect frame{1500, 50, 400, 300};
    WindowElement window = sim.desktop->openWindow(kApp, {.frame = frame});
    const double edgeX = (frame.maxX() - kShown.x) / kShown.width;
    touch(Phase::down, edgeX, 0.4, 0.02f);
    ASSERT_TRUE(mover.isResizing());
    mapper.release();
    EXPECT_FALSE(mover.isResizing());
    EXPECT_TRUE(mice().empty());
    EXPECT_EQ(sim.desktop->frame(window), frame);
    // The next touch is an ordinary click again.
    touch(Phase::down, 0.1, 0.1);
    ASSERT_EQ(mice().size(), 1u);
    EXPECT_EQ(mice()[0].type, MouseEventType::leftMouseDown);
}

}  // namespace
}  // namespace quarn
