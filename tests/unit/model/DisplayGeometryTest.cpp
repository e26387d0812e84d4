/*
 * Checks the numbers for a phone drawn beside a display, with y growing downwards. A placement
 * holds a display, an edge and a fraction along it; phoneRect turns it into a rectangle and
 * switchSegment into the part of the edge the phone faces. snap goes the other way, from a phone's
 * centre to a placement, and measures against displays moved apart as spacedOut does.
 */
#include "model/DisplayLayout.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quarn {
namespace {

using namespace DisplayLayout;

class DisplayGeometryTest : public ::testing::Test {
protected:
    const DisplayInfo notebook{1, "N", {0, 0, 1440, 900}, true, DisplayForm::laptop};
};

TEST_F(DisplayGeometryTest, PhoneRectBesideEachEdge)
{
    struct Case {
        Edge edge;
        double along;
        Rect expected;
    };
    // An iPhone is 340 × 720 here and the gap is 130: at the right edge x is 1440 + 130 = 1570 and
    // y is 900 × 0.5 - 720 / 2 = 90. Fraction 0 puts the phone's centre, not its top, at the
    // corner, hence y = -360.
    const Case cases[] = {
        {Edge::right, 0.5, {1570, 90, 340, 720}},
        {Edge::left, 0.5, {-470, 90, 340, 720}},
        {Edge::top, 0.5, {550, -850, 340, 720}},
        // The notebook's foot (900 × 0.05) lies between the screen and the gap.
        {Edge::bottom, 0.5, {550, 1075, 340, 720}},
        {Edge::right, 0, {1570, -360, 340, 720}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(phoneRect({"", c.edge, c.along}, notebook, PhoneKind::iPhone), c.expected) << rawValue(c.edge);
    }

    EXPECT_EQ(phoneRect({"", Edge::right, 0.5}, notebook, PhoneKind::duo), (Rect{1570, 172.5, 780, 555}));
    // The length is the side that lies along the edge: the width at the top, the height at the
    // left.
    EXPECT_EQ(phoneLength(Edge::top, PhoneKind::duo), 780);
    EXPECT_EQ(phoneLength(Edge::left, PhoneKind::duo), 555);
}

TEST_F(DisplayGeometryTest, SwitchSegmentIsTheStretchOfEdgeThePhoneFaces)
{
    EXPECT_EQ(switchSegment({"", Edge::right, 0.5}, notebook, PhoneKind::iPhone), (ClosedRange{90, 810}));
    // The phone's extent is clipped to the edge: here it runs from -360 to 360, and 0 to 360
    // remains.
    EXPECT_EQ(switchSegment({"", Edge::right, 0}, notebook, PhoneKind::iPhone), (ClosedRange{0, 360}));
    EXPECT_EQ(switchSegment({"", Edge::bottom, 1}, notebook, PhoneKind::iPhone), (ClosedRange{1270, 1440}));
    EXPECT_EQ(edgeSpan(notebook.bounds, Edge::top), (ClosedRange{0, 1440}));

    // Far outside the edge there is nothing to face, and edge switching is impossible.
    EXPECT_EQ(switchSegment({"", Edge::right, 2}, notebook, PhoneKind::iPhone), std::nullopt);
    EXPECT_EQ(switchSegment({"", Edge::top, -5}, notebook, PhoneKind::iPhone), std::nullopt);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with every number, so a check that only looks for values out of range
    // would let it through.
    EXPECT_EQ(switchSegment({"", Edge::left, nan}, notebook, PhoneKind::iPhone), std::nullopt);
}

TEST_F(DisplayGeometryTest, SpacedOutLeavesRoomBetweenNeighbours)
{
    const DisplayInfo a{1, "A", {0, 0, 1440, 900}, true, DisplayForm::external};
    const DisplayInfo b{2, "B", {1440, 0, 1920, 1080}, false, DisplayForm::external};
    auto sideBySide = spacedOut({a, b});
    EXPECT_EQ(sideBySide[0], a);
    EXPECT_EQ(sideBySide[1].bounds, (Rect{1570, 0, 1920, 1080}));
    EXPECT_EQ(sideBySide[1].uuid, "B");

    const DisplayInfo above{2, "B", {0, -1080, 1920, 1080}, false, DisplayForm::external};
    auto stacked = spacedOut({a, above});
    // The lower display is the one that moves, although it is the main one and first in the list.
    // Of the shift, 130 is the gap seen side by side; the other 140.4 equals 0.13 of the upper
    // display's height.
    EXPECT_DOUBLE_EQ(stacked[0].bounds.y, 270.4);
    EXPECT_EQ(stacked[0].bounds.x, 0);
    EXPECT_EQ(stacked[1], above);
}

TEST_F(DisplayGeometryTest, SnapWithNoDisplaysOrOneDisplay)
{
    EXPECT_EQ(snap({100, 100}, {}, PhoneKind::iPhone), std::nullopt);

    const DisplayInfo d{1, "D", {0, 0, 1000, 1000}, true, DisplayForm::external};
    struct Case {
        Point center;
        PhonePlacement expected;
    };
    // An outline is where the phone's centre lies when placed: beside the right edge x = 1000 +
    // 130 + 340 / 2 = 1300. The fraction is the centre's offset over the edge's length, 250 / 1000
    // = 0.25 in the first case.
    const Case cases[] = {
        {{1300, 250}, {"D", Edge::right, 0.25}},
        {{-300, 800}, {"D", Edge::left, 0.8}},
        {{500, -2000}, {"D", Edge::top, 0.5}},
        {{200, 1700}, {"D", Edge::bottom, 0.2}},
        // Far beyond the top end: the centre is held so that 120 points of the phone stay beside
        // the edge, (-360 + 120) / 1000.
        {{3000, -600}, {"D", Edge::right, -0.24}},
        // Equally near the left and right outlines: the earlier edge wins.
        {{500, 500}, {"D", Edge::left, 0.5}},
    };
    for (const Case& c : cases) {
        auto placement = snap(c.center, {d}, PhoneKind::iPhone);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->edge, c.expected.edge) << c.center.x << "," << c.center.y;
        EXPECT_EQ(placement->display, c.expected.display);
        EXPECT_NEAR(placement->along, c.expected.along, 1e-12);
    }
}

TEST_F(DisplayGeometryTest, SnapSkipsEdgesThatAdjoinAnotherDisplay)
{
    const DisplayInfo a{1, "A", {0, 0, 1440, 900}, true, DisplayForm::external};
    const DisplayInfo b{2, "B", {1440, 0, 1920, 1080}, false, DisplayForm::external};

    for (double x = -1000; x <= 4500; x += 125) {
        for (double y = -1500; y <= 2500; y += 125) {
            auto p = snap({x, y}, {a, b}, PhoneKind::iPhone);
            ASSERT_TRUE(p);
            EXPECT_FALSE(p->display == "A" && p->edge == Edge::right) << x << "," << y;
            if (p->display == "B" && p->edge == Edge::left) {
                auto segment = switchSegment(*p, b, PhoneKind::iPhone);
                ASSERT_TRUE(segment);
                // A covers B's left edge from 0 to 900, so the middle of the faced stretch must
                // lie in the free rest, down to 1080.
                EXPECT_GE((segment->lower + segment->upper) / 2, 900) << x << "," << y;
            }
        }
    }

    // Low beside B's left edge (spaced out, B starts at x 1570), below A: B's left edge.
    auto low = snap({1270, 1300}, {a, b}, PhoneKind::iPhone);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->display, "B");
    EXPECT_EQ(low->edge, Edge::left);
    // A fraction above 1 is valid: the centre lies below the edge's end, but the phone, from 940
    // to 1660, still faces 940 to 1080.
    EXPECT_DOUBLE_EQ(low->along, 1300.0 / 1080);
    // The same spot higher up faces A: never B's left edge.
    auto high = snap({1270, 500}, {a, b}, PhoneKind::iPhone);
    ASSERT_TRUE(high);
    EXPECT_FALSE(high->display == "B" && high->edge == Edge::left);
}

TEST_F(DisplayGeometryTest, SnapTiesGoToTheEarlierDisplay)
{
    const DisplayInfo a{1, "A", {0, 0, 1000, 1000}, true, DisplayForm::external};
    const DisplayInfo b{2, "B", {3000, 0, 1000, 1000}, false, DisplayForm::external};
    // A's right outline centre (1300, 500) and B's left one (3130 - 300, 500) are equally far.
    auto p = snap({2065, 500}, {a, b}, PhoneKind::iPhone);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->display, "A");
    EXPECT_EQ(p->edge, Edge::right);
    // One point further on, A's outline is 766 away and B's 764, so the tie is gone.
    auto q = snap({2066, 500}, {a, b}, PhoneKind::iPhone);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->display, "B");
    EXPECT_EQ(q->edge, Edge::left);
}

TEST_F(DisplayGeometryTest, SnapSkipsDisplaysWithoutExtent)
{
    // A fraction along an edge of zero length has no value, so such a display offers no place.
    const DisplayInfo flat{1, "F", {0, 0, 0, 0}, true, DisplayForm::external};
    EXPECT_EQ(snap({0, 0}, {flat}, PhoneKind::iPhone), std::nullopt);
}

}  // namespace
}  // namespace quarn
