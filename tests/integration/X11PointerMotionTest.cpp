#include "platform/linux/X11PointerMotion.hpp"
#include "support/PumpUntil.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quarn::linux_desktop {
namespace {

constexpr double kLimitSeconds = 10;
// Long enough for an event the server sent to have arrived.
constexpr double kQuietSeconds = 0.3;

// Whether a move is reported within the quiet time.
bool movedSoon(X11PointerMotion& motion)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(kQuietSeconds));
    return motion.takeMoved();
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
    EXPECT_FALSE(movedSoon(motion)) << "the pointer rests";

    XTestFakeMotionEvent(x, -1, 200, 100, CurrentTime);
    XSync(x, False);
    EXPECT_TRUE(testing::pollUntil([&] { return motion.takeMoved(); }, kLimitSeconds));
    EXPECT_FALSE(movedSoon(motion));

    // Warped where no window is.
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 300, 300);
    XSync(x, False);
    EXPECT_TRUE(testing::pollUntil([&] { return motion.takeMoved(); }, kLimitSeconds));

    // Warped inside a window whose client takes the motion: nothing tells of that (the warp's
    // owner says so itself).
    ::Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(x, window, PointerMotionMask);
    XMapWindow(x, window);
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 50, 50);
    XSync(x, False);
    std::this_thread::sleep_for(std::chrono::duration<double>(kQuietSeconds));
    motion.takeMoved();
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 100, 100);
    XSync(x, False);
    EXPECT_FALSE(movedSoon(motion));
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
