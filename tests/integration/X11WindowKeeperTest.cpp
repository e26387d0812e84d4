// What the user sees stays where it is when the phone's display comes or goes on a real X server
// (dummy driver), with and without a window manager: X's root has no negative coordinates, so a
// display left of, above or taller than the main display moves the main display on the root.
#include "base/ManualQueue.hpp"
#include "display/VirtualDisplayHost.hpp"
#include "platform/linux/X11MainDisplay.hpp"
#include "platform/linux/X11RootPointer.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "support/OpenboxWindowManager.hpp"
#include "support/PumpUntil.hpp"
#include "support/X11TestWindow.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quarn::linux_desktop {
namespace {

// Real time for the window manager to carry out the moves it was asked for.
constexpr double kSettleSeconds = 10;
// The main display, 640 x 480, and a portrait phone whose display is taller.
constexpr int kMainWidth = 640;
constexpr int kMainHeight = 480;
constexpr std::int64_t kPhoneWidth = 1178;
constexpr std::int64_t kPhoneHeight = 2556;
constexpr std::int64_t kStandardWidth = 694;

class X11WindowKeeperTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.log();
        ASSERT_TRUE(server.useMainDisplay(testing::XorgDummyServer::k640x480));
        if (GetParam()) {
            windowManager = std::make_unique<testing::OpenboxWindowManager>(server.displayName());
            ASSERT_TRUE(windowManager->running()) << windowManager->output();
        }
        x = XOpenDisplay(server.displayName().c_str());
        ASSERT_TRUE(x);
        for (const auto& d : windowServer->activeDisplays()) {
            if (d.isMain) mainUuid = *d.uuid;
        }
        ASSERT_FALSE(mainUuid.empty());
    }

    void TearDown() override
    {
        if (x) XCloseDisplay(x);
    }

    // The phone's display placed at the middle of an edge of the main display.
    std::optional<DisplayId> phoneAt(Edge edge)
    {
        std::optional<DisplayId> id = host.create("Phone", kPhoneWidth, kPhoneHeight, false);
        if (!id) return id;
        EXPECT_TRUE(host.selectMode(*id, kStandardWidth, kPhoneWidth, kPhoneHeight));
        host.place(*id, {mainUuid, edge, 0.5});
        return id;
    }

    Point mainOrigin() { return X11MainDisplay::read(x); }

    // The window's client area's top-left corner relative to the main display's.
    Point windowOnMain(const testing::X11TestWindow& window)
    {
        int rootX = 0;
        int rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(x, window.id(), DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
        const Point origin = mainOrigin();
        return {rootX - origin.x, rootY - origin.y};
    }

    Point pointerOnMain()
    {
        const Point root = linux_desktop::rootPointer(x).value_or(Point{});
        const Point origin = mainOrigin();
        return {root.x - origin.x, root.y - origin.y};
    }

    void warpPointer(int rootX, int rootY)
    {
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, rootX, rootY);
        XSync(x, False);
    }

    testing::XorgDummyServer server;
    std::unique_ptr<testing::OpenboxWindowManager> windowManager;
    ::Display* x = nullptr;
    std::shared_ptr<X11WindowServer> windowServer = std::make_shared<X11WindowServer>(server.displayName());
    ConnectionLog log;
    ManualQueue queue;
    VirtualDisplayHost host{queue, log, windowServer, nullptr};
    std::string mainUuid;
};

TEST_P(X11WindowKeeperTest, WindowsAndThePointerKeepTheirPlaceOnTheMainDisplay)
{
    testing::X11TestWindow window(server.displayName(),
                                  {.x = 101, .y = 120, .width = 200, .height = 150, .pid = std::nullopt});
    ASSERT_TRUE(window.showAndFocus());
    warpPointer(300, 200);
    const Point windowAt = windowOnMain(window);
    const Point pointerAt = pointerOnMain();
    auto inPlace = [&] { return windowOnMain(window) == windowAt && pointerOnMain() == pointerAt; };

    for (Edge edge : {Edge::left, Edge::top, Edge::right}) {
        SCOPED_TRACE(static_cast<int>(edge));
        ASSERT_TRUE(phoneAt(edge)) << windowServer->virtualDisplayRefusal();
        // Left of it, above it, or beside it and taller: the main display moved on the root.
        EXPECT_NE(mainOrigin(), (Point{0, 0}));
        EXPECT_TRUE(testing::pollUntil(inPlace, kSettleSeconds))
            << "window at " << windowOnMain(window).x << ", " << windowOnMain(window).y << "; pointer at "
            << pointerOnMain().x << ", " << pointerOnMain().y;

        host.destroy();
        EXPECT_EQ(mainOrigin(), (Point{0, 0}));
        EXPECT_TRUE(testing::pollUntil(inPlace, kSettleSeconds))
            << "window at " << windowOnMain(window).x << ", " << windowOnMain(window).y << "; pointer at "
            << pointerOnMain().x << ", " << pointerOnMain().y;
    }
}

TEST_P(X11WindowKeeperTest, WhatWasOnThePhonesDisplayComesOntoTheMainDisplayWhenItGoes)
{
    std::optional<DisplayId> id = phoneAt(Edge::right);
    ASSERT_TRUE(id) << windowServer->virtualDisplayRefusal();
    const Point origin = mainOrigin();
    const Rect phone = *windowServer->bounds(*id);
    const int phoneX = static_cast<int>(phone.x + origin.x);
    const int phoneY = static_cast<int>(phone.y + origin.y);
    testing::X11TestWindow window(
        server.displayName(), {.x = phoneX + 50, .y = phoneY + 60, .width = 200, .height = 150, .pid = std::nullopt});
    ASSERT_TRUE(window.showAndFocus());
    warpPointer(phoneX + 100, phoneY + 700);

    host.destroy();
    const Rect main{0, 0, kMainWidth, kMainHeight};
    auto onMain = [&](Point p, double width, double height) {
        return main.contains(p) && p.x + width <= kMainWidth && p.y + height <= kMainHeight;
    };
    EXPECT_TRUE(testing::pollUntil([&] { return onMain(windowOnMain(window), 200, 150); }, kSettleSeconds))
        << "window at " << windowOnMain(window).x << ", " << windowOnMain(window).y;
    // As far down as the main display goes, as far across as on the phone's.
    EXPECT_EQ(pointerOnMain(), (Point{100, kMainHeight - 1}));
}

// A window manager that lists one window as its client and carries out the moves asked of it
// (_NET_MOVERESIZE_WINDOW) only when told, as openbox does seconds late after RandR changes.
class LateWindowManager {
public:
    LateWindowManager(const std::string& displayName, ::Window client) : x_(XOpenDisplay(displayName.c_str()))
    {
        const ::Window root = DefaultRootWindow(x_);
        XSelectInput(x_, root, SubstructureNotifyMask);
        const long clients[] = {static_cast<long>(client)};
        XChangeProperty(x_, root, XInternAtom(x_, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(clients), 1);
        XSync(x_, False);
    }
    ~LateWindowManager() { XCloseDisplay(x_); }

    // Carries out, in order, every move asked so far; answers how many.
    int settle()
    {
        XSync(x_, False);
        const Atom moveResize = XInternAtom(x_, "_NET_MOVERESIZE_WINDOW", False);
        int moves = 0;
        while (XPending(x_) > 0) {
            XEvent event;
            XNextEvent(x_, &event);
            if (event.type != ClientMessage || event.xclient.message_type != moveResize) continue;
            XMoveWindow(x_, event.xclient.window, static_cast<int>(event.xclient.data.l[1]),
                        static_cast<int>(event.xclient.data.l[2]));
            ++moves;
        }
        XSync(x_, False);
        return moves;
    }

private:
    ::Display* x_;
};

using X11WindowKeeperLateManagerTest = X11WindowKeeperTest;

TEST_P(X11WindowKeeperLateManagerTest, SessionsMoveAWindowOnlyByTheirShiftWhenTheManagerLags)
{
    testing::X11TestWindow window(server.displayName(),
                                  {.x = 101, .y = 120, .width = 200, .height = 150, .pid = std::nullopt});
    ASSERT_TRUE(window.showAndFocus());
    LateWindowManager manager(server.displayName(), window.id());
    const Point windowAt = windowOnMain(window);

    // Five sessions beside the left edge (the main display moves right on the root and back)
    // before the manager carries out any move.
    for (int session = 0; session < 5; ++session) {
        ASSERT_TRUE(phoneAt(Edge::left)) << windowServer->virtualDisplayRefusal();
        host.destroy();
    }
    EXPECT_EQ(mainOrigin(), (Point{0, 0}));
    EXPECT_EQ(manager.settle(), 10);
    EXPECT_EQ(windowOnMain(window), windowAt);

    // A manager that catches up between the changes.
    ASSERT_TRUE(phoneAt(Edge::left));
    EXPECT_EQ(manager.settle(), 1);
    EXPECT_EQ(windowOnMain(window), windowAt);
    host.destroy();
    EXPECT_EQ(manager.settle(), 1);
    EXPECT_EQ(windowOnMain(window), windowAt);
}

INSTANTIATE_TEST_SUITE_P(NoOtherManager, X11WindowKeeperLateManagerTest, ::testing::Values(false));

INSTANTIATE_TEST_SUITE_P(WindowManagers, X11WindowKeeperTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Openbox" : "None"; });

}  // namespace
}  // namespace quarn::linux_desktop
