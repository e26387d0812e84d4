#include "display/TouchMapper.hpp"

#include "base/ManualQueue.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using Phase = TouchEvent::Phase;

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
    void touch(Phase phase, double x, double y, float dx = 0)
    {
        mapper.handle({phase, float(x), float(y), dx, 0}, kShown);
    }
    std::vector<MouseEvent> mice() const { return sim.eventPoster->logged<MouseEvent>(); }

    sim::SimPlatform sim;
    ManualQueue clock;
    WindowMover mover{sim.platform()};
    TouchMapper mapper{sim.eventPoster, mover, clock};
};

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
