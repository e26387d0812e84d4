// The main display's corner on the root as the program's own X connections read it, on a real X
// server (dummy driver): it must be the window server's main display, or the phone's touches and
// the cursor's place are turned over against another display.
#include "platform/linux/X11MainDisplay.hpp"
#include "platform/linux/X11OutputGeometry.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace quarn::linux_desktop {
namespace {

TEST(X11MainDisplayTest, WithoutAPrimaryOutputThePhonesDisplayIsNeverTheMainOne)
{
    testing::XorgDummyServer xorg;
    ASSERT_TRUE(xorg.running()) << xorg.log();
    // The user's only display on an output after the first spare one, and no primary output.
    ASSERT_TRUE(xorg.showMode("DUMMY3", testing::XorgDummyServer::k640x480, {"--pos", "0x0"}));
    ASSERT_TRUE(xorg.xrandr({"--output", "DUMMY0", "--off", "--noprimary"}));

    X11WindowServer windowServer(xorg.displayName());
    const std::optional<DisplayId> phone =
        windowServer.createVirtualDisplay({"Phone", 800, 1600, 40, 80, 0x4B51, 1, 2});
    ASSERT_TRUE(phone) << windowServer.virtualDisplayRefusal();
    // On DUMMY1, before the user's display in RandR's order.
    ASSERT_TRUE(windowServer.applyVirtualDisplaySettings(*phone, {false, {{400, 800, 60}}}));
    const DisplayId main = windowServer.mainDisplay();
    ASSERT_NE(main, *phone);

    ::Display* x = XOpenDisplay(xorg.displayName().c_str());
    ASSERT_TRUE(x);
    const std::optional<X11OutputRect> usersDisplay = displayRect(x, static_cast<std::uint32_t>(main));
    ASSERT_TRUE(usersDisplay);
    EXPECT_EQ(X11MainDisplay::read(x), (Point{double(usersDisplay->x), double(usersDisplay->y)}));
    XCloseDisplay(x);
    windowServer.destroyVirtualDisplay(*phone);
}

}  // namespace
}  // namespace quarn::linux_desktop
