#include "platform/linux/X11EventTap.hpp"

#include "base/ManualQueue.hpp"
#include "platform/linux/X11RootPointer.hpp"
#include "platform/sim/SimSystemLog.hpp"
#include "support/PumpUntil.hpp"
#include "support/XorgDummyServer.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quarn::linux_desktop {
namespace {

constexpr unsigned kShiftL = 50;

// The tap on a dummy-driver server whose main display is 640 x 480 at the root's origin, the
// edge watched along its right side. Every event reaching the tap is recorded; a press of Shift
// (always seen, as every key) marks how far the server's events have been read.
class X11EventTapTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.log();
        ASSERT_TRUE(server.useMainDisplay(testing::XorgDummyServer::k640x480));
        x = XOpenDisplay(server.displayName().c_str());
        ASSERT_NE(x, nullptr);
        tap.emplace(std::make_shared<sim::SimSystemLog>(), server.displayName(), [this] { ++everyMoveNotices; });
        std::uint64_t mask = tapEventBit(TapEventType::mouseMoved) | tapEventBit(TapEventType::flagsChanged);
        ASSERT_TRUE(tap->create(queue, mask, [this](const TapEvent& event) {
            if (event.type == TapEventType::flagsChanged) ++markers;
            else moves.push_back(event);
            if (onMove && event.type == TapEventType::mouseMoved) onMove(event);
            return true;
        }));
        tap->watchEdge([this] { return edge; });
    }

    void TearDown() override
    {
        tap.reset();
        if (x) XCloseDisplay(x);
    }

    void warp(int toX, int toY)
    {
        XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, toX, toY);
        XSync(x, False);
    }

    void push(int dx, int dy, int times = 1)
    {
        for (int i = 0; i < times; ++i) XTestFakeRelativeMotionEvent(x, dx, dy, CurrentTime);
        XSync(x, False);
    }

    // The moves that reached the tap until everything sent so far has been read; clears them.
    std::vector<TapEvent> takeMoves()
    {
        const int expected = markers + 1;
        XTestFakeKeyEvent(x, kShiftL, True, CurrentTime);
        XTestFakeKeyEvent(x, kShiftL, False, CurrentTime);
        XSync(x, False);
        EXPECT_TRUE(testing::pumpUntil(queue, [&] { return markers >= expected + 1; }));
        return std::exchange(moves, {});
    }

    static double pushed(const std::vector<TapEvent>& events)
    {
        double sum = 0;
        for (const TapEvent& e : events) sum += e.deltaX;
        return sum;
    }

    Point pointer() { return rootPointer(x).value_or(Point{}); }

    testing::XorgDummyServer server;
    ::Display* x = nullptr;
    ManualQueue queue;
    std::optional<EventTap::EdgeLine> edge = EventTap::EdgeLine{{640, 0}, {640, 480}, {-1, 0}};
    std::optional<X11EventTap> tap;
    std::function<void(const TapEvent&)> onMove;
    std::vector<TapEvent> moves;
    int markers = 0;
    int everyMoveNotices = 0;
};

TEST_F(X11EventTapTest, OnlyPushesAgainstTheEdgeReachTheTapWithTheirDeltasAndWhereThePointerIsHeld)
{
    EXPECT_FALSE(tap->watchesEveryMove());
    EXPECT_EQ(everyMoveNotices, 0);

    warp(320, 240);
    for (int i = 0; i < 100; ++i) push(i % 2 == 0 ? 4 : -4, 0);
    EXPECT_TRUE(takeMoves().empty()) << "moves away from the edge";

    warp(639, 240);
    push(20, 0, 3);
    std::vector<TapEvent> pushes = takeMoves();
    ASSERT_FALSE(pushes.empty());
    EXPECT_GE(pushed(pushes), 60);
    for (const TapEvent& e : pushes) {
        EXPECT_EQ(e.location, (Point{639, 240}));
        EXPECT_EQ(e.type, TapEventType::mouseMoved);
    }
    EXPECT_EQ(pointer(), (Point{639, 240})) << "held at the edge";

    // Leaving the edge is told once, without a push; then nothing.
    push(-50, 0);
    push(-4, 0, 5);
    std::vector<TapEvent> left = takeMoves();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].deltaX, 0);
    EXPECT_EQ(left[0].deltaY, 0);

    // Pushing beyond the watched span is not watched.
    edge = EventTap::EdgeLine{{640, 100}, {640, 200}, {-1, 0}};
    tap->watchEdge([this] { return edge; });
    warp(639, 300);
    push(20, 0, 3);
    EXPECT_TRUE(takeMoves().empty());
}

TEST_F(X11EventTapTest, APushLetThroughPassesOnToTheDisplayBeyondAndTheNextPressIsHeldAgain)
{
    ASSERT_TRUE(server.showMode("DUMMY1", {"q400x300", {"9.0", "400", "416", "456", "512", "300", "301", "304", "312"}},
                                {"--right-of", "DUMMY0"}));
    // Let through at the corner where the other display continues, as the switching rule does.
    onMove = [this](const TapEvent& event) {
        if (event.location.y < 300) tap->releaseEdge();
    };
    takeMoves();

    warp(639, 400);  // beside no display: held
    push(20, 0, 2);
    EXPECT_FALSE(takeMoves().empty());
    EXPECT_EQ(pointer().x, 639);

    warp(639, 100);  // beside the other display: let through on the next move
    push(20, 0);
    takeMoves();
    push(20, 0);
    EXPECT_TRUE(testing::pollUntil([&] { return pointer().x > 640; }, 10.0)) << pointer().x;
    takeMoves();

    // Back on the main display, a new press at the outer part is held again.
    warp(639, 400);
    push(20, 0, 2);
    EXPECT_FALSE(takeMoves().empty());
    EXPECT_EQ(pointer().x, 639);
}

TEST_F(X11EventTapTest, TheEdgeFollowsTheDisplaysWhenTheyChange)
{
    edge = EventTap::EdgeLine{{800, 0}, {800, 600}, {-1, 0}};
    const testing::XorgDummyServer::Mode larger{"q800x600",
                                                {"40.0", "800", "840", "968", "1056", "600", "601", "605", "628"}};
    ASSERT_TRUE(server.showMode("DUMMY0", larger, {"--pos", "0x0", "--primary"}));
    takeMoves();  // the change was told before the marker

    // The old edge holds nothing any more; the new one does.
    warp(639, 240);
    push(20, 0);
    EXPECT_TRUE(takeMoves().empty());
    EXPECT_EQ(pointer().x, 659);
    warp(799, 300);
    push(20, 0, 3);
    std::vector<TapEvent> pushes = takeMoves();
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes.back().location, (Point{799, 300}));
    EXPECT_EQ(pointer().x, 799);
}

TEST_F(X11EventTapTest, EveryMoveReachesTheTapWhileTheMouseIsTakenAndNoneAfter)
{
    for (int round = 0; round < 20; ++round) {
        warp(320, 240);
        ASSERT_TRUE(tap->dissociateMouse()) << round;
        push(3, 2);
        std::vector<TapEvent> taken = takeMoves();
        ASSERT_FALSE(taken.empty()) << round;
        EXPECT_EQ(pushed(taken), 3) << round;

        tap->associateMouse();
        push(3, 2, 4);
        EXPECT_TRUE(takeMoves().empty()) << round;
    }
}

// A server without XFixes cannot hold the pointer at an edge: every move is watched, and the
// program is told once.
TEST(X11EventTapFallbackTest, WithoutPointerBarriersEveryMoveReachesTheTap)
{
    testing::XvfbServer server(640, 480, {"-extension", "XFIXES"});
    ASSERT_TRUE(server.running()) << server.log();
    ::Display* x = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(x, nullptr);
    ManualQueue queue;
    int notices = 0;
    std::vector<TapEvent> moves;
    X11EventTap tap(std::make_shared<sim::SimSystemLog>(), server.displayName(), [&] { ++notices; });
    ASSERT_TRUE(tap.create(queue, tapEventBit(TapEventType::mouseMoved), [&](const TapEvent& event) {
        moves.push_back(event);
        return true;
    }));
    tap.watchEdge([] { return EventTap::EdgeLine{{640, 0}, {640, 480}, {-1, 0}}; });
    EXPECT_TRUE(tap.watchesEveryMove());
    EXPECT_EQ(notices, 1);

    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 320, 240);
    XTestFakeRelativeMotionEvent(x, 3, 2, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(testing::pumpUntil(queue, [&] { return !moves.empty(); }));
    EXPECT_EQ(moves.back().location, (Point{323, 242}));

    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 639, 240);
    XTestFakeRelativeMotionEvent(x, 20, 0, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(testing::pumpUntil(queue, [&] { return moves.back().location == Point{639, 240}; }));
    EXPECT_GT(moves.back().deltaX, 0);

    tap.releaseEdge();  // nothing to let through
    XCloseDisplay(x);
    EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace quarn::linux_desktop
