#include "dongle/PhoneEdge.hpp"

#include "platform/sim/SimPlatform.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

using Line = EventTap::EdgeLine;

TapEvent moveAt(Point location, double dx, double dy)
{
    TapEvent e;
    e.type = TapEventType::mouseMoved;
    e.location = location;
    e.deltaX = dx;
    e.deltaY = dy;
    return e;
}

// One display (0, 0, 1440, 900) with an iPhone (340 x 720) in the middle of the chosen edge: it
// faces 90...810 of a side and 550...890 of the top or the bottom.
struct EdgeCase {
    const char* name;
    Edge edge;
    Line line;
    // A push of 20 through the stretch, and the same place moving back onto the display.
    Point pushAt;
    double dx, dy;
    // On the edge, beside the stretch.
    Point besideStretch;
    // Where the cursor comes back when it left from beside the stretch.
    Point inside;
};

class PhoneEdgeTest : public ::testing::TestWithParam<EdgeCase> {
protected:
    PhoneEdgeTest()
    {
        sim.windowServer->addDisplay({"A", Rect{0, 0, 1440, 900}});
        settings.setEdge(GetParam().edge);
    }

    sim::SimPlatform sim;
    Settings settings{sim.platform()};
    PhoneEdge edge{settings, sim.windowServer, sim.powerSources};
};

TEST_P(PhoneEdgeTest, LineAndPushesFollowTheEdgeAndTheCursorComesBackWithinTheStretch)
{
    const EdgeCase& c = GetParam();
    EXPECT_EQ(edge.line(), c.line);
    EXPECT_EQ(edge.push(moveAt(c.pushAt, c.dx, c.dy)), 20);
    EXPECT_EQ(edge.push(moveAt(c.pushAt, -c.dx, -c.dy)), std::nullopt);
    EXPECT_EQ(edge.push(moveAt(c.besideStretch, c.dx, c.dy)), std::nullopt);
    EXPECT_EQ(edge.pointInside(c.besideStretch), c.inside);

    settings.setEdgeSwitch(false);
    EXPECT_EQ(edge.line(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, PhoneEdgeTest,
    ::testing::Values(
        EdgeCase{"Left", Edge::left, Line{{0, 90}, {0, 810}, {1, 0}}, {0, 500}, -20, 0, {0, 850}, {40, 809}},
        EdgeCase{
            "Right", Edge::right, Line{{1440, 90}, {1440, 810}, {-1, 0}}, {1439, 500}, 20, 0, {1439, 50}, {1400, 91}},
        EdgeCase{"Top", Edge::top, Line{{550, 0}, {890, 0}, {0, 1}}, {700, 0}, 0, -20, {500, 0}, {551, 40}},
        EdgeCase{
            "Bottom", Edge::bottom, Line{{550, 900}, {890, 900}, {0, -1}}, {700, 899}, 0, 20, {900, 899}, {889, 860}}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

TEST(PhoneEdgeWithoutDisplays, ThereIsNoStretchAndTheCursorStaysWhereItIs)
{
    sim::SimPlatform sim;
    Settings settings(sim.platform());
    PhoneEdge edge(settings, nullptr, nullptr);
    EXPECT_EQ(edge.line(), std::nullopt);
    EXPECT_EQ(edge.push(moveAt({1439, 500}, 20, 0)), std::nullopt);
    EXPECT_EQ(edge.pointInside({1439, 500}), (Point{1439, 500}));
}

}  // namespace
}  // namespace quarn
