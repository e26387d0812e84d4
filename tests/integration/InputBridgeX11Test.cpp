#include "base/ManualQueue.hpp"
#include "base/Point.hpp"
#include "base/RawValue.hpp"
#include "dongle/Msg.hpp"
#include "platform/linux/X11RootPointer.hpp"
#include "support/DongleSimulator.hpp"
#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace quarn {
namespace {

// X key codes of the keys the test presses.
constexpr unsigned kKeyA = 38;
constexpr unsigned kKeyD = 40;
constexpr unsigned kCapsLock = 66;
constexpr unsigned kControlL = 37;
constexpr unsigned kAltL = 64;
constexpr unsigned kSuperL = 133;

// How far apart a mouse's reports come when a hand pushes it (50 per second): the pushes of the
// first test are spread as a user's are, well inside the bridge's 0.3 s for one push, while the
// other tests send theirs in one burst. Nothing waits on it: the mode change is waited for.
constexpr auto kMouseReportInterval = std::chrono::milliseconds(20);

class InputBridgeX11Test : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.log();
        // One 1280 x 800 display; the phone sits beside its right edge (the default placement),
        // so the switch segment is 40...760.
        ASSERT_TRUE(server.useMainDisplay(
            {"q1280x800", {"83.50", "1280", "1352", "1480", "1680", "800", "803", "809", "831", "-hsync", "+vsync"}}));
        x = XOpenDisplay(server.displayName().c_str());
        ASSERT_NE(x, nullptr);
    }

    void TearDown() override
    {
        app.reset();
        if (x) XCloseDisplay(x);
    }

    // Starts the program on this display and waits until it keeps the dongle pinged.
    void startApp()
    {
        app.emplace(QUARN_BINARY, home.path(), devices.path(),
                    testing::ProgramUnderTest::Environment{{"DISPLAY", server.displayName()}});
        ASSERT_TRUE(app->waitUntilReady()) << app->output();
        ASSERT_TRUE(testing::pumpUntil(
            queue, [&] { return dongle.pingsAnswered() >= 5; }, 30.0));
    }

    // Waits until the dongle has answered a ping the program wrote after this moment: frames
    // arrive in the order they were written, so any frame written before now has arrived too.
    void waitForALaterPing()
    {
        ASSERT_TRUE(testing::pumpUntil(
            queue, [&] { return dongle.unreadFromComputer() == 0; }, 10.0));
        const int answered = dongle.pingsAnswered();
        ASSERT_TRUE(testing::pumpUntil(
            queue, [&] { return dongle.pingsAnswered() > answered; }, 10.0));
    }

    bool seen(const std::string& frame, std::size_t count = 1)
    {
        std::size_t n = 0;
        for (const auto& f : dongle.received()) n += testing::describeFrame(f) == frame;
        return n >= count;
    }

    // Whether another client could take the pointer and keyboard now (taken back at once).
    bool inputFree()
    {
        Window root = DefaultRootWindow(x);
        int pointer =
            XGrabPointer(x, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (pointer == GrabSuccess) XUngrabPointer(x, CurrentTime);
        int keyboard = XGrabKeyboard(x, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (keyboard == GrabSuccess) XUngrabKeyboard(x, CurrentTime);
        XSync(x, False);
        return pointer == GrabSuccess && keyboard == GrabSuccess;
    }

    // Whether the cursor on screen shows no pixel at all.
    bool cursorBlank()
    {
        XFixesCursorImage* image = XFixesGetCursorImage(x);
        if (!image) return false;
        std::size_t count = static_cast<std::size_t>(image->width) * image->height;
        bool blank = std::all_of(image->pixels, image->pixels + count, [](unsigned long p) { return (p >> 24) == 0; });
        XFree(image);
        return blank;
    }

    Point pointer() { return linux_desktop::rootPointer(x).value_or(Point{}); }

    bool capsLocked()
    {
        XkbStateRec state{};
        return XkbGetState(x, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask) != 0;
    }

    void key(unsigned code, bool down)
    {
        XTestFakeKeyEvent(x, code, down, CurrentTime);
        XSync(x, False);
    }

    testing::XorgDummyServer server;
    ::Display* x = nullptr;
    testing::TemporaryFolder home;
    testing::TemporaryFolder devices;
    ManualQueue queue;  // only its descriptor watches are used: the dongle answers in real time
    testing::DongleSimulator dongle{queue, devices.path(), "ttyACM0"};
    std::optional<testing::ProgramUnderTest> app;
};

TEST_F(InputBridgeX11Test, PushingThroughTheEdgeDrivesThePhoneAndTheHotkeyBringsControlBack)
{
    ASSERT_NO_FATAL_FAILURE(startApp());
    EXPECT_FALSE(cursorBlank());

    // Against the right edge at y 400, three pushes of 20.
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 1279, 400);
    XSync(x, False);
    for (int i = 0; i < 3; ++i) {
        XTestFakeRelativeMotionEvent(x, 20, 0, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(kMouseReportInterval);
    }
    ASSERT_TRUE(testing::pumpUntil(
        queue, [&] { return seen("modeChange"); }, 10.0))
        << app->output();
    EXPECT_FALSE(inputFree());
    EXPECT_TRUE(cursorBlank());

    // The mouse and keyboard now reach the phone.
    XTestFakeRelativeMotionEvent(x, 3, 2, CurrentTime);
    XSync(x, False);
    EXPECT_TRUE(testing::pumpUntil(
        queue, [&] { return seen("mouseMove dx=3 dy=2"); }, 10.0));
    key(kKeyA, true);
    key(kKeyA, false);
    EXPECT_TRUE(testing::pumpUntil(
        queue, [&] { return seen("keys modifiers=0x00 usages=04 00 00 00 00 00"); }, 10.0));
    // Caps Lock goes to the phone; the computer's own lock is left as it was.
    key(kCapsLock, true);
    key(kCapsLock, false);
    EXPECT_TRUE(testing::pumpUntil(
        queue, [&] { return seen("keys modifiers=0x00 usages=39 00 00 00 00 00"); }, 10.0));

    // Control+Alt+Super+D returns control.
    for (unsigned code : {kControlL, kAltL, kSuperL, kKeyD}) key(code, true);
    for (unsigned code : {kKeyD, kSuperL, kAltL, kControlL}) key(code, false);
    ASSERT_TRUE(testing::pumpUntil(
        queue, [&] { return seen("modeChange", 2); }, 10.0))
        << app->output();
    EXPECT_TRUE(testing::pumpUntil(
        queue, [&] { return inputFree(); }, 10.0));
    EXPECT_FALSE(cursorBlank());
    EXPECT_FALSE(capsLocked());
    // 40 points inside the edge, level with where the push happened.
    EXPECT_TRUE(testing::pumpUntil(
        queue,
        [&] {
            return pointer() == Point{1240, 400};
        },
        10.0))
        << pointer().x << "," << pointer().y;

    // From the computer, the hotkey hands control to the phone again, and back.
    for (int round = 3; round <= 4; ++round) {
        for (unsigned code : {kControlL, kAltL, kSuperL, kKeyD}) key(code, true);
        for (unsigned code : {kKeyD, kSuperL, kAltL, kControlL}) key(code, false);
        ASSERT_TRUE(testing::pumpUntil(
            queue, [&] { return seen("modeChange", round); }, 10.0))
            << round;
    }
    EXPECT_TRUE(testing::pumpUntil(
        queue, [&] { return inputFree(); }, 10.0));

    EXPECT_EQ(app->terminate(), 0) << app->output();
}

// The pointer barrier along the edge takes over from the grab and back, round after round.
TEST_F(InputBridgeX11Test, TheEdgePushAndTheHotkeySwitchTwentyTimesOver)
{
    ASSERT_NO_FATAL_FAILURE(startApp());
    for (int round = 0; round < 20; ++round) {
        const int y = 100 + 25 * round;
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 1279, y);
        for (int i = 0; i < 3; ++i) XTestFakeRelativeMotionEvent(x, 20, 0, CurrentTime);
        XSync(x, False);
        ASSERT_TRUE(testing::pumpUntil(
            queue, [&] { return seen("modeChange", 2 * round + 1); }, 10.0))
            << round << app->output();
        EXPECT_EQ(pointer(), (Point{1279, static_cast<double>(y)})) << round;
        for (unsigned code : {kControlL, kAltL, kSuperL, kKeyD}) key(code, true);
        for (unsigned code : {kKeyD, kSuperL, kAltL, kControlL}) key(code, false);
        ASSERT_TRUE(testing::pumpUntil(
            queue, [&] { return seen("modeChange", 2 * round + 2); }, 10.0))
            << round;
        EXPECT_TRUE(testing::pumpUntil(
            queue,
            [&] {
                return pointer() == Point{1240, static_cast<double>(y)};
            },
            10.0))
            << round;
    }
    // The grabs are let go just after the mode is told.
    EXPECT_TRUE(testing::pumpUntil(
        queue, [&] { return inputFree(); }, 10.0));
    EXPECT_EQ(app->terminate(), 0) << app->output();
}

// A mouse far faster than any (every move tested against the edge, since the phone is reachable)
// must leave the main thread time for the dongle: a ping missing for 1.5 s drops its link.
TEST_F(InputBridgeX11Test, AFastMouseLeavesTheDonglePingedAndTheEdgeStillSwitches)
{
    ASSERT_NO_FATAL_FAILURE(startApp());
    std::vector<std::chrono::steady_clock::time_point> pings;
    dongle.onFrame = [&pings](const FrameParser::Received& frame) {
        if (frame.type == rawValue(Msg::ping)) pings.push_back(std::chrono::steady_clock::now());
    };
    std::atomic<bool> done{false};
    std::thread mouse([&] {
        ::Display* own = XOpenDisplay(server.displayName().c_str());
        XWarpPointer(own, None, DefaultRootWindow(own), 0, 0, 0, 0, 640, 400);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
            XTestFakeRelativeMotionEvent(own, i % 2 == 0 ? 4 : -4, 0, CurrentTime);
            if (i % 16 == 0) XSync(own, False);
        }
        XSync(own, False);
        XCloseDisplay(own);
        done = true;
    });
    testing::pumpUntil(
        queue, [&] { return done.load(); }, 30.0);
    mouse.join();
    dongle.onFrame = nullptr;
    ASSERT_GE(pings.size(), 2u);
    double longest = 0;
    for (std::size_t i = 1; i < pings.size(); ++i) {
        longest = std::max(longest, std::chrono::duration<double>(pings[i] - pings[i - 1]).count());
    }
    EXPECT_LT(longest, 1.5);

    // The edge still answers at once after the burst.
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 1279, 400);
    for (int i = 0; i < 3; ++i) XTestFakeRelativeMotionEvent(x, 20, 0, CurrentTime);
    XSync(x, False);
    EXPECT_TRUE(testing::pumpUntil(
        queue, [&] { return seen("modeChange"); }, 10.0))
        << app->output();
    EXPECT_EQ(app->terminate(), 0) << app->output();
}

TEST_F(InputBridgeX11Test, InputHeldByAnotherClientKeepsControlWithTheComputer)
{
    ASSERT_NO_FATAL_FAILURE(startApp());

    ASSERT_EQ(XGrabKeyboard(x, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(x, False);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 1279, 400);
    for (int i = 0; i < 3; ++i) XTestFakeRelativeMotionEvent(x, 20, 0, CurrentTime);
    XSync(x, False);
    // The reason goes to the system log (standard error where no log daemon listens).
    EXPECT_TRUE(app->waitForLine("another application holds the keyboard", 10.0)) << app->output();
    EXPECT_FALSE(cursorBlank());
    XUngrabKeyboard(x, CurrentTime);
    EXPECT_TRUE(inputFree());
    ASSERT_NO_FATAL_FAILURE(waitForALaterPing());
    EXPECT_FALSE(seen("modeChange"));

    EXPECT_EQ(app->terminate(), 0) << app->output();
}

// The hotkey pressed while the phone cannot be reached: its passive grab keeps the raw release of
// D from the program, which must still see it, or it would later swallow a D typed on the phone.
TEST_F(InputBridgeX11Test, AHotkeyThatCouldNotSwitchLeavesNoKeyHalfPressed)
{
    dongle.setPongPayload({0x00, 0x04, 0x01});  // no Bluetooth link to the phone
    ASSERT_NO_FATAL_FAILURE(startApp());

    for (unsigned code : {kControlL, kAltL, kSuperL, kKeyD}) key(code, true);
    for (unsigned code : {kKeyD, kSuperL, kAltL, kControlL}) key(code, false);
    int answered = dongle.pingsAnswered();
    dongle.setPongPayload({0x02, 0x04, 0x01});
    ASSERT_TRUE(testing::pumpUntil(
        queue, [&] { return dongle.pingsAnswered() >= answered + 5; }, 30.0));
    EXPECT_FALSE(seen("modeChange"));

    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 1279, 400);
    for (int i = 0; i < 3; ++i) XTestFakeRelativeMotionEvent(x, 20, 0, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(testing::pumpUntil(
        queue, [&] { return seen("modeChange"); }, 10.0))
        << app->output();

    key(kKeyD, true);
    key(kKeyD, false);
    const std::string down = "keys modifiers=0x00 usages=07 00 00 00 00 00";
    const std::string up = "keys modifiers=0x00 usages=00 00 00 00 00 00";
    EXPECT_TRUE(testing::pumpUntil(
        queue,
        [&] {
            const auto& frames = dongle.received();
            auto pressed = std::find_if(frames.begin(), frames.end(),
                                        [&](const auto& f) { return testing::describeFrame(f) == down; });
            return pressed != frames.end() &&
                   std::any_of(pressed, frames.end(), [&](const auto& f) { return testing::describeFrame(f) == up; });
        },
        10.0));

    // Ended while the phone has the input: the phone is told and the computer gets it back.
    EXPECT_EQ(app->terminate(), 0) << app->output();
    EXPECT_TRUE(testing::pumpUntil(
        queue, [&] { return seen("modeChange", 2); }, 10.0));
    EXPECT_TRUE(inputFree());
    EXPECT_FALSE(cursorBlank());
    EXPECT_EQ(pointer(), (Point{1240, 400}));
}

}  // namespace
}  // namespace quarn
