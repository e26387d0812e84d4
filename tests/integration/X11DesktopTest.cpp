/*
 * Checks reading, resizing and moving windows on a real X server with the Openbox window manager
 * running. The fixture starts the server, sets a second display to the left of the primary one,
 * starts the window manager and then connects the desktop classes, which the tests use directly or
 * through WindowMover and WindowPlacer. Positions are global: (0, 0) is the primary display's
 * corner, so the left display has negative x. The window manager carries out requests in its own
 * time, so results are polled for and not read once.
 */
#include "platform/linux/X11Desktop.hpp"
#include "base/ManualQueue.hpp"
#include "display/WindowMover.hpp"
#include "display/WindowPlacer.hpp"
#include "platform/linux/X11EventPoster.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "support/ChildProcess.hpp"
#include "support/OpenboxWindowManager.hpp"
#include "support/PumpUntil.hpp"
#include "support/X11TestWindow.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace quarn::linux_desktop {
namespace {

using testing::X11TestWindow;

// The primary display's top-left corner in root coordinates: a display sits left of it.
constexpr int kRootX = 1440;
// The longest wait for one condition; a wait ends as soon as its condition holds.
constexpr double kSettleSeconds = 10;

class X11DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, so no test goes on without
        // a server or a window manager.
        ASSERT_TRUE(server.running()) << server.log();
        ASSERT_TRUE(server.arrangeMainWithDisplayToItsLeft());
        windowManager = std::make_unique<testing::OpenboxWindowManager>(server.displayName());
        ASSERT_TRUE(windowManager->running()) << windowManager->output();
        // One object fills three places of the platform, so the mover and the placer see the same
        // windows that the tests read through desktop.
        desktop = std::make_shared<X11Desktop>(server.displayName());
        platform.accessibility = desktop;
        platform.workspace = desktop;
        platform.windowList = desktop;
        platform.eventPoster = std::make_shared<X11EventPoster>(server.displayName());
        platform.windowServer = std::make_shared<X11WindowServer>(server.displayName());
    }

    // A normal window of the stand-in application at a global position on the primary display.
    std::unique_ptr<X11TestWindow> open(int x, int y, int width, int height, bool dialog = false)
    {
        auto window = std::make_unique<X11TestWindow>(
            server.displayName(),
            X11TestWindow::Options{
                .x = kRootX + x, .y = y, .width = width, .height = height, .pid = application.pid(), .dialog = dialog});
        // Returns only once the desktop can read the window's frame, so callers may use it at
        // once. After a timeout the test is marked as failed but the window is still returned.
        EXPECT_TRUE(eventually([&] { return desktop->frame(window->id()).has_value(); }));
        return window;
    }

    // Waits in real time for the window manager to have done something.
    bool eventually(const std::function<bool()>& condition)
    {
        return testing::pumpUntil(queue, condition, kSettleSeconds);
    }

    // The first display of exactly this width, or 0 when there is none, which the caller has to
    // check.
    DisplayId displayWithWidth(double width)
    {
        for (const auto& display : platform.windowServer->activeDisplays()) {
            if (display.bounds.width == width) return display.id;
        }
        return 0;
    }

    // Members are destroyed in reverse order, so the server, declared first, outlives the window
    // manager and the objects connected to it.
    testing::XorgDummyServer server;
    std::unique_ptr<testing::OpenboxWindowManager> windowManager;
    // The process that stands in for another application owning the test's windows.
    testing::ChildProcess application{"/bin/sleep", {"60"}, {}};
    // Handed to the placer and pumped by eventually(), so the placer's work gets done while a test
    // waits.
    ManualQueue queue;
    std::shared_ptr<X11Desktop> desktop;
    Platform platform;
};

TEST_F(X11DesktopTest, WindowsAreReadAndResizedThroughTheWindowManager)
{
    auto window = open(200, 150, 400, 300);
    auto dialog = open(700, 150, 200, 100, true);
    auto frame = desktop->frame(window->id());
    ASSERT_TRUE(frame);
    // The frame holds the client and the decorations around it.
    EXPECT_GE(frame->width, 400);
    // The title bar makes the frame strictly taller than the client's 300, while a theme without
    // side borders may leave the width at 400.
    EXPECT_GT(frame->height, 300);
    EXPECT_EQ(desktop->subrole(window->id()), Accessibility::kStandardWindowSubrole);
    EXPECT_EQ(desktop->subrole(dialog->id()), "AXDialog");
    // The window and the dialog belong to the same process. A failed read counts as an empty list,
    // so it fails the comparison and doesn't throw.
    EXPECT_EQ(desktop->windows(application.pid()).value_or(std::vector<WindowElement>{}).size(), 2u);
    auto applications = desktop->runningApplications();
    EXPECT_NE(std::find(applications.begin(), applications.end(),
                        RunningApplication{application.pid(), ActivationPolicy::regular}),
              applications.end());
    auto listed = desktop->onScreenWindows();
    ASSERT_TRUE(listed);
    // Process and bounds together pick out the window, as the dialog has the same owner but
    // another place and size.
    auto entry = std::find_if(listed->begin(), listed->end(), [&](const WindowInfo& info) {
        return info.ownerPid == application.pid() && info.bounds == frame;
    });
    ASSERT_NE(entry, listed->end());
    EXPECT_EQ(entry->layer, 0);
    EXPECT_EQ(entry->alpha, 1.0);

    // Success here means only that the request was made. The new size is there once the window
    // manager has applied it, hence the wait.
    ASSERT_TRUE(desktop->setSize(window->id(), {500, 350}));
    EXPECT_TRUE(eventually([&] {
        return desktop->size(window->id()) == Size{500, 350};
    })) << desktop->size(window->id())->width
        << " x " << desktop->size(window->id())->height;
    // A global x of -1000 is 440 in root coordinates, so the window goes to the display on the
    // left.
    ASSERT_TRUE(desktop->setPosition(window->id(), {-1000, 120}));
    EXPECT_TRUE(eventually([&] {
        return desktop->position(window->id()) == Point{-1000, 120};
    })) << desktop->position(window->id())->x
        << ", " << desktop->position(window->id())->y;

    // Bad sizes from the phone never reach the server raw.
    EXPECT_FALSE(desktop->setSize(window->id(), {std::nan(""), 100}));
    EXPECT_FALSE(desktop->setPosition(window->id(), {0, std::numeric_limits<double>::infinity()}));
    // A window id that doesn't exist is refused as well, even with a good size.
    EXPECT_FALSE(desktop->setSize(0x7FFFFFF, {100, 100}));
}

TEST_F(X11DesktopTest, TheMoverResizesARealWindowByItsEdge)
{
    auto window = open(200, 150, 400, 300);
    auto front = open(900, 150, 300, 300);
    auto frame = desktop->frame(window->id()).value();
    // The list starts with the frontmost window. The second window must be in front now, or the
    // later check that the grabbed one came forward would prove nothing.
    ASSERT_EQ(desktop->onScreenWindows().value().front().bounds, desktop->frame(front->id()));
    WindowMover mover(platform);
    // The point lies 5 pixels outside the right edge, within the reach of 20, and at half height,
    // far from the corners, so only the right edge is taken.
    ASSERT_TRUE(mover.beginResize({frame.maxX() + 5, frame.y + frame.height / 2}, 20));
    EXPECT_EQ(mover.edges(), WindowMover::Edges::right);
    // The grabbed window comes to the front.
    EXPECT_TRUE(eventually([&] {
        auto listed = desktop->onScreenWindows();
        return listed && !listed->empty() && listed->front().bounds == desktop->frame(window->id());
    }));
    // The pointer goes from 5 to 105 pixels past the old edge. The width grows by that difference
    // of 100, so the 5 pixels by which the grab missed the edge don't count.
    mover.resize({frame.maxX() + 105, frame.y + frame.height / 2});
    EXPECT_TRUE(eventually([&] { return desktop->size(window->id()) == Size{frame.width + 100, frame.height}; }));
    EXPECT_EQ(desktop->position(window->id()), (Point{frame.x, frame.y}));
}

TEST_F(X11DesktopTest, ThePlacerMovesANewWindowOntoThePhoneDisplay)
{
    // Opened before the placer starts, to show that windows already there are left alone.
    auto first = open(100, 100, 300, 200);
    const auto firstPosition = desktop->position(first->id());
    ASSERT_TRUE(firstPosition);
    DisplayId phone = displayWithWidth(1440);
    ASSERT_NE(phone, 0u);
    // An x of -700 lies between -1440 and 0, so the cursor is on the phone's display when the
    // placer starts and the new window opens.
    platform.eventPoster->warpCursor({-700, 400});
    WindowPlacer placer(queue, platform);
    placer.start(phone);

    auto window = open(300, 200, 600, 400);
    auto size = desktop->size(window->id()).value();
    // Centred in the phone display's area below the top strip: (-1440, 30) to (0, 900).
    Point expected{-720 - size.width / 2, 465 - size.height / 2};
    // The area's middle is (-720, 465), so a frame of 600 by 400 belongs at (-1020, 265). An odd
    // width of 601 would give -1020.5, which X can't hold, so one pixel either way is accepted.
    EXPECT_TRUE(eventually([&] {
        auto position = desktop->position(window->id());
        return position && std::abs(position->x - expected.x) <= 1 && std::abs(position->y - expected.y) <= 1;
    })) << desktop->position(window->id())->x
        << ", " << desktop->position(window->id())->y;
    // The placer moves the window but must not resize it.
    EXPECT_EQ(desktop->size(window->id()), size);
    // The window that was there before the start stays put.
    EXPECT_EQ(desktop->position(first->id()), firstPosition);
}

}  // namespace
}  // namespace quarn::linux_desktop
