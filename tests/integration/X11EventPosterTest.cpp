#include "platform/linux/X11EventPoster.hpp"
#include "base/ManualQueue.hpp"
#include "display/RemoteInput.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "support/PumpUntil.hpp"
#include "support/X11TestWindow.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

#include <limits>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quarn::linux_desktop {
namespace {

using testing::X11TestWindow;

// The primary display's top-left corner in root coordinates: a display sits left of it.
constexpr int kRootX = 1440;

class X11EventPosterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.log();
        ASSERT_TRUE(server.arrangeMainWithDisplayToItsLeft());
        poster = std::make_shared<X11EventPoster>(server.displayName());
        platform.eventPoster = poster;
        platform.windowServer = std::make_shared<X11WindowServer>(server.displayName());
        input = std::make_unique<RemoteInput>(platform, clock);
        // At global (100, 100) on the primary display.
        window = std::make_unique<X11TestWindow>(
            server.displayName(),
            X11TestWindow::Options{
                .x = kRootX + 100, .y = 100, .width = 300, .height = 200, .pid = {}, .dialog = false});
        ASSERT_TRUE(window->showAndFocus());
        poster->warpCursor({150, 160});
    }

    // The next event of one type, passing over others (motion from moves and warps).
    std::optional<X11TestWindow::Event> next(int type)
    {
        while (auto event = window->next()) {
            if (event->type == type) return event;
        }
        return std::nullopt;
    }

    // The text the window receives for key presses until `keySym` is pressed.
    std::string typedUntil(unsigned long keySym)
    {
        std::string text;
        while (auto event = next(KeyPress)) {
            if (event->keySym == keySym) return text;
            text += event->text;
        }
        return text + "<timed out>";
    }

    void key(std::uint16_t code, bool down) { input->key({code, down}); }
    void press(std::uint16_t code)
    {
        key(code, true);
        key(code, false);
    }
    // Marks the end of what a step typed: Escape (Mac key code 53).
    void mark() { press(53); }

    testing::XorgDummyServer server;
    ManualQueue clock;
    Platform platform;
    std::shared_ptr<X11EventPoster> poster;
    std::unique_ptr<RemoteInput> input;
    std::unique_ptr<X11TestWindow> window;
};

TEST_F(X11EventPosterTest, ClicksLandWhereTheCursorIsInGlobalCoordinates)
{
    EXPECT_EQ(poster->cursorLocation(), (Point{150, 160}));
    input->pointer({PointerEvent::Kind::click, 0, 0});
    auto click = next(ButtonPress);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->button, 1u);
    EXPECT_EQ(click->x, 50);
    EXPECT_EQ(click->y, 60);

    input->pointer({PointerEvent::Kind::move, 20, -10});
    input->pointer({PointerEvent::Kind::rightClick, 0, 0});
    auto right = next(ButtonPress);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->button, 3u);
    EXPECT_EQ(right->x, 70);
    EXPECT_EQ(right->y, 50);
}

TEST_F(X11EventPosterTest, TheCursorsLocationFollowsMovesMadeElsewhere)
{
    EXPECT_EQ(poster->cursorLocation(), (Point{150, 160}));
    // Moved by another client, as a mouse moves it.
    ::Display* other = XOpenDisplay(server.displayName().c_str());
    ASSERT_TRUE(other);
    XTestFakeMotionEvent(other, -1, kRootX + 300, 200, CurrentTime);
    XSync(other, False);
    EXPECT_TRUE(testing::pollUntil([&] { return poster->cursorLocation() == Point{300, 200}; }, 10));
    XCloseDisplay(other);

    // Its own warps and moves are known at once.
    poster->warpCursor({20, 30});
    EXPECT_EQ(poster->cursorLocation(), (Point{20, 30}));
    input->pointer({PointerEvent::Kind::move, 5, 5});
    EXPECT_EQ(poster->cursorLocation(), (Point{25, 35}));
}

TEST_F(X11EventPosterTest, MovesFromThePhoneStayOnTheDesktopAndBadAmountsAreDropped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    input->pointer({PointerEvent::Kind::move, nan, 10});
    EXPECT_EQ(poster->cursorLocation(), (Point{150, 160}));
    input->pointer({PointerEvent::Kind::move, 1e30f, 0});
    EXPECT_EQ(poster->cursorLocation(), (Point{1919, 160}));
    input->pointer({PointerEvent::Kind::move, -std::numeric_limits<float>::infinity(), 0});
    // Infinitely far from both displays: the first in the server's order (the primary) takes it.
    EXPECT_EQ(poster->cursorLocation(), (Point{0, 160}));
}

TEST_F(X11EventPosterTest, KeysTypeTextWithModifiersPressedAsRealKeys)
{
    key(56, true);  // shift
    press(4);       // h
    key(56, false);
    press(34);  // i
    mark();
    EXPECT_EQ(typedUntil(XK_Escape), "Hi");

    // A code the phone may send that names no key is not posted and not remembered.
    key(200, true);
    key(63, true);  // fn: X has no key for it
    EXPECT_TRUE(input->downKeys().empty());

    // Left shift up clears the flag while the right one is held: no shift is left behind.
    key(56, true);
    key(60, true);
    key(56, false);
    press(0);  // a
    mark();
    EXPECT_EQ(typedUntil(XK_Escape), "a");
    key(60, false);

    input->gesture(SwipeGesture::left);
    mark();
    std::optional<X11TestWindow::Event> arrow;
    while (auto event = next(KeyPress)) {
        if (event->keySym == XK_Escape) break;
        if (event->keySym == XK_Right) arrow = event;
    }
    ASSERT_TRUE(arrow);
    EXPECT_TRUE(arrow->state & ControlMask);
    // The control key was let go again after the arrow.
    press(0);
    mark();
    EXPECT_EQ(typedUntil(XK_Escape), "a");
}

TEST_F(X11EventPosterTest, PixelScrollsBecomeWheelStepsWithTheRemainderCarried)
{
    // The buttons a scroll presses, up to the click that follows it.
    auto wheelButtons = [&](float dx, float dy) {
        input->pointer({PointerEvent::Kind::scroll, dx, dy});
        input->pointer({PointerEvent::Kind::click, 0, 0});
        std::vector<unsigned> buttons;
        while (auto event = next(ButtonPress)) {
            if (event->button == 1) return buttons;
            buttons.push_back(event->button);
        }
        buttons.push_back(0);  // timed out
        return buttons;
    };
    const double step = X11EventPoster::kPixelsPerWheelStep;
    EXPECT_EQ(wheelButtons(0, static_cast<float>(step * 0.6)), std::vector<unsigned>{});
    EXPECT_EQ(wheelButtons(0, static_cast<float>(step * 0.6)), std::vector<unsigned>{4});
    EXPECT_EQ(wheelButtons(static_cast<float>(step * 2), 0), (std::vector<unsigned>{6, 6}));
    EXPECT_EQ(wheelButtons(static_cast<float>(-step), 0), (std::vector<unsigned>{7}));
    // A huge amount is clamped on the way and posts a bounded number of steps.
    auto down = wheelButtons(0, -1e12f);
    EXPECT_EQ(down.size(), static_cast<std::size_t>(X11EventPoster::kMaxWheelStepsPerScroll));
    EXPECT_EQ(std::count(down.begin(), down.end(), 5u), X11EventPoster::kMaxWheelStepsPerScroll);
}

TEST_F(X11EventPosterTest, TheDoubleClickIntervalComesFromTheSettingsManager)
{
    EXPECT_EQ(poster->doubleClickInterval(), X11EventPoster::kDefaultDoubleClickIntervalSeconds);

    // Become the settings manager, announcing 250 ms (least significant byte first).
    ::Display* x = XOpenDisplay(server.displayName().c_str());
    ASSERT_TRUE(x);
    Window manager = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    const std::string name = "Net/DoubleClickTime";
    std::vector<unsigned char> settings = {
        0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, static_cast<unsigned char>(name.size()), 0};
    settings.insert(settings.end(), name.begin(), name.end());
    while (settings.size() % 4) settings.push_back(0);
    settings.insert(settings.end(), {1, 0, 0, 0, 250, 0, 0, 0});
    Atom property = XInternAtom(x, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(x, manager, property, property, 8, PropModeReplace, settings.data(),
                    static_cast<int>(settings.size()));
    XSetSelectionOwner(x, XInternAtom(x, "_XSETTINGS_S0", False), manager, CurrentTime);
    XSync(x, False);
    EXPECT_DOUBLE_EQ(poster->doubleClickInterval(), 0.25);

    // An interval past any sensible one is not taken.
    settings[settings.size() - 2] = 0x10;
    XChangeProperty(x, manager, property, property, 8, PropModeReplace, settings.data(),
                    static_cast<int>(settings.size()));
    XSync(x, False);
    EXPECT_EQ(poster->doubleClickInterval(), X11EventPoster::kDefaultDoubleClickIntervalSeconds);
    XCloseDisplay(x);
}

}  // namespace
}  // namespace quarn::linux_desktop
