#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/X11WindowSearch.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros would clash with its names.
#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {
namespace {

// The settings window's English title.
constexpr const char* kSettingsTitle = "KALVENO Quarn Settings";

class AppWindowX11Test : public ::testing::Test {
public:
    AppWindowX11Test()
    {
        if (!server.running()) return;
        // The program's windows come and go while they are read: a window gone meanwhile is no
        // reason to end the test program, as Xlib's default handler would.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        x = XOpenDisplay(server.displayName().c_str());
    }

    ~AppWindowX11Test() override
    {
        if (x) XCloseDisplay(x);
    }

    // The program on this display, in English, drawn by Qt's X11 backend.
    std::unique_ptr<testing::ProgramUnderTest> launch()
    {
        return std::make_unique<testing::ProgramUnderTest>(
            QUARN_BINARY, home.path(), home.path() / "devices",
            testing::ProgramUnderTest::Environment{
                {"DISPLAY", server.displayName()}, {"LANG", "C"}, {"LC_ALL", "C"}, {"QT_QPA_PLATFORM", "xcb"}});
    }

    // A shown window with the settings title, if one exists.
    std::optional<Window> settingsWindow()
    {
        const Window found = testing::findWindow(x, [&](unsigned long window) {
            return testing::windowTitle(x, window) == kSettingsTitle && testing::windowViewable(x, window);
        });
        return found ? std::optional<Window>(found) : std::nullopt;
    }

    // Polls the X server until `condition` holds or 20 s have passed.
    bool waitFor(const std::function<bool()>& condition) { return testing::pollUntil(condition, 20); }

    void closeWindow(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, window, False, NoEventMask, &event);
        XFlush(x);
    }

    testing::XorgDummyServer server;
    ::Display* x = nullptr;
    testing::TemporaryFolder home;
};

TEST_F(AppWindowX11Test, FirstRunShowsTheSettingsAndASecondLaunchReopensThem)
{
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_NE(x, nullptr);
    auto app = launch();
    ASSERT_TRUE(app->waitUntilReady()) << app->output();

    std::optional<Window> window;
    ASSERT_TRUE(waitFor([&] { return (window = settingsWindow()).has_value(); })) << app->output();

    closeWindow(*window);
    ASSERT_TRUE(waitFor([&] { return !settingsWindow(); })) << app->output();

    auto second = launch();
    EXPECT_EQ(second->waitForExit(30.0), 0) << second->output();
    EXPECT_TRUE(waitFor([&] { return settingsWindow().has_value(); })) << app->output();

    EXPECT_EQ(app->terminate(), 0) << app->output();
}

}  // namespace
}  // namespace quarn
