#include "platform/linux/X11PointerMotion.hpp"
#include "support/PumpUntil.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quarn::linux_desktop {
namespace {

constexpr double kLimitSeconds = 10;

// Waits for a move to be told and taken. Taking it selects the motion events again and reads,
// on the watcher's own connection, everything the server sent until then, so what the server
// told before this returns has been weighed: a second take right after answers for all of it.
bool moveTaken(X11PointerMotion& motion)
{
    return testing::pollUntil([&] { return motion.takeMoved(); }, kLimitSeconds);
}

TEST(X11PointerMotion, TellsOfMovesWarpsOntoTheRootAndNewLayouts)
{
    testing::XorgDummyServer server;
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(server.useMainDisplay(testing::XorgDummyServer::k640x480));
    ::Display* x = XOpenDisplay(server.displayName().c_str());
    ASSERT_TRUE(x);

    X11PointerMotion motion(server.displayName());
    ASSERT_TRUE(motion.watching());
    EXPECT_TRUE(motion.takeMoved()) << "nothing is known at first";

    XTestFakeMotionEvent(x, -1, 200, 100, CurrentTime);
    XSync(x, False);
    EXPECT_TRUE(moveTaken(motion));
    EXPECT_FALSE(motion.takeMoved()) << "a move is told once; the pointer rests since";

    // Warped where no window is.
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 300, 300);
    XSync(x, False);
    EXPECT_TRUE(moveTaken(motion));

    // Warped inside a window whose client takes the motion: nothing tells of that (the warp's
    // owner says so itself), and the next move of the mouse tells of both.
    ::Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(x, window, PointerMotionMask);
    XMapWindow(x, window);
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 50, 50);
    XSync(x, False);
    motion.takeMoved();
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 100, 100);
    XTestFakeRelativeMotionEvent(x, 1, 1, CurrentTime);
    XSync(x, False);
    EXPECT_TRUE(moveTaken(motion));
    EXPECT_FALSE(motion.takeMoved());
    XDestroyWindow(x, window);

    // The displays change: coordinates may mean another place.
    ASSERT_TRUE(server.showMode("DUMMY1", {"q400x300", {"9.0", "400", "416", "456", "512", "300", "301", "304", "312"}},
                                {"--left-of", "DUMMY0"}));
    EXPECT_TRUE(testing::pollUntil([&] { return motion.takeMoved(); }, kLimitSeconds));

    XCloseDisplay(x);
    server.stop();
    EXPECT_TRUE(testing::pollUntil([&] { return !motion.watching(); }, kLimitSeconds));
    EXPECT_TRUE(motion.takeMoved());
}

}  // namespace
}  // namespace quarn::linux_desktop
