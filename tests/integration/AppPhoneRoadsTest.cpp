// The program as a user meets it, run as a child process on a dummy-driver X server with a
// window manager: the reference phone finds it on the local network through Avahi or reaches it
// through the USB multiplexing service, is admitted (a new phone by the user in the program's
// alert), watches the display it is given and clicks on it, changes its size and leaves.
#include "base/L10n.hpp"
#include "model/Settings.hpp"
#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/linux/X11MainDisplay.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/AvahiDaemons.hpp"
#include "support/ListeningPort.hpp"
#include "support/LoopbackListener.hpp"
#include "support/OpenboxWindowManager.hpp"
#include "support/PhoneApp.hpp"
#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/RedGreenHalves.hpp"
#include "support/ResourceFootprint.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/UsbMuxSimulator.hpp"
#include "support/VideoDecoder.hpp"
#include "support/X11TestWindow.hpp"
#include "support/X11WindowSearch.hpp"
#include "support/XorgDummyServer.hpp"
#include "transport/net/SocketConnection.hpp"
#include "transport/wire/Wire.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <tuple>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quarn {
namespace {

// Real time allowed for any one step: the program, the X server, the encoder, the daemons.
constexpr double kLimitSeconds = 20;
// X's event type numbers of a key press and a button press.
constexpr int kKeyPress = 2;
constexpr int kButtonPress = 4;
// How long a user looks at the question they have just focused before pressing a key.
constexpr std::chrono::milliseconds kLookSeconds(1500);

const DisplayHello kHello{1179, 2556, 3, "Aki の iPhone", "iPhone16,1", "A1B2", std::nullopt, std::nullopt};

class AppPhoneRoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xorg.running()) << xorg.log();
        ASSERT_TRUE(xorg.useMainDisplay(testing::XorgDummyServer::k640x480));
        windowManager = std::make_unique<testing::OpenboxWindowManager>(xorg.displayName());
        ASSERT_TRUE(windowManager->running()) << windowManager->output();
        x = XOpenDisplay(xorg.displayName().c_str());
        ASSERT_TRUE(x);
        // Windows come and go while the test walks the window tree: errors are no failure.
        previousErrorHandler = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        windowServer = std::make_unique<linux_desktop::X11WindowServer>(xorg.displayName());
    }

    void TearDown() override
    {
        if (phone) phone->close();
        if (x) XCloseDisplay(x);
        XSetErrorHandler(previousErrorHandler);
    }

    // Before the program starts: the user has turned the extended display on and, with a key,
    // already admitted that phone.
    void turnOn(std::optional<Bytes> rememberedKey)
    {
        Platform platform = sim.platform();
        platform.defaults = std::make_shared<linux_desktop::JsonFileDefaults>(home.path() / ".config" /
                                                                              "jp.kalveno.quarn" / "defaults.json");
        Settings settings(platform);
        settings.setExtendedEnabled(true);
        if (rememberedKey) settings.setPairedPhones({PairedPhone{*rememberedKey, kHello.name, kHello.model, Date{0}}});
    }

    // Whether the program has stored the phone with this key among those it lets in.
    bool remembered(const Bytes& key)
    {
        linux_desktop::JsonFileDefaults stored(home.path() / ".config" / "jp.kalveno.quarn" / "defaults.json");
        auto list = stored.data("pairedPhones");
        auto phones = list ? PairedPhone::decodeList(*list) : std::nullopt;
        return phones &&
               std::any_of(phones->begin(), phones->end(), [&](const PairedPhone& p) { return p.key == key; });
    }

    // The top-level window titled `title` (as the window manager shows it), searched through
    // the whole window tree; 0 when there is none.
    unsigned long windowTitled(const std::string& title)
    {
        return testing::findWindow(x, [&](unsigned long window) { return testing::windowTitle(x, window) == title; });
    }

    // The program's question whether a phone may connect (alerts are titled with the
    // application's name, the question is the alert's own text), while it is shown; 0 otherwise.
    unsigned long questionShown()
    {
        const unsigned long question = windowTitled(L10n::text("KALVENO Quarn"));
        return question && testing::windowViewable(x, question) ? question : 0;
    }

    void typeReturn()
    {
        const unsigned returnKey = XKeysymToKeycode(x, XK_Return);
        XTestFakeKeyEvent(x, returnKey, True, CurrentTime);
        XTestFakeKeyEvent(x, returnKey, False, CurrentTime);
        XSync(x, False);
    }

    // The user gives the question the keyboard, looks at it a moment as a person does, and
    // presses Return; again until the phone is let in (the focus may be given before the
    // question takes it).
    void allowWithReturn()
    {
        std::optional<std::chrono::steady_clock::time_point> focusedAt;
        ASSERT_TRUE(pump([&] {
            if (phone->welcome() || phone->ended()) return true;
            const unsigned long question = questionShown();
            if (!question) return false;
            if (!focusedAt) {
                XRaiseWindow(x, question);
                XSetInputFocus(x, question, RevertToParent, CurrentTime);
                XSync(x, False);
                focusedAt = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - *focusedAt >= kLookSeconds) {
                typeReturn();
                focusedAt.reset();
            }
            return false;
        })) << app->output();
        expectWelcome();
    }

    void startApp(testing::ProgramUnderTest::Environment extra)
    {
        extra.emplace_back("DISPLAY", xorg.displayName());
        app.emplace(QUARN_BINARY, home.path(), home.path() / "devices", extra);
        ASSERT_TRUE(app->waitUntilReady(kLimitSeconds)) << app->output();
    }

    std::shared_ptr<testing::PhoneApp> makePhone(std::optional<Ed25519PrivateKey> identity)
    {
        decoder = std::make_unique<testing::VideoDecoder>(false);
        decodedUpTo = 0;
        picture.reset();
        return testing::PhoneApp::make(*phoneQueue, {.ackVideo = true, .keepVideo = true, .identity = identity});
    }

    // The phone finishes its handshake and says hello.
    void hello()
    {
        ASSERT_TRUE(pump([&] { return phone->code().has_value() || phone->ended(); })) << app->output();
        ASSERT_TRUE(phone->code()) << app->output();
        phone->sendHello(kHello);
    }

    void expectWelcome()
    {
        ASSERT_TRUE(pump([&] { return phone->welcome().has_value() || phone->ended(); })) << app->output();
        ASSERT_TRUE(phone->welcome()) << app->output();
    }

    // The phone says hello and is let in without anyone being asked.
    void helloAndWelcome()
    {
        hello();
        expectWelcome();
    }

    bool pump(const std::function<bool()>& done, double limitSeconds = kLimitSeconds)
    {
        return testing::pumpUntil(main, done, limitSeconds);
    }

    // Whether the window manager stacks `upper` above `lower` (its list of windows, bottom first).
    bool stackedAbove(unsigned long upper, unsigned long lower)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False), 0, 1024, False,
                           XA_WINDOW, &type, &format, &count, &after, &data);
        std::vector<unsigned long> stacking;
        if (data && format == 32) {
            const auto* windows = reinterpret_cast<const unsigned long*>(data);
            stacking.assign(windows, windows + count);
        }
        if (data) XFree(data);
        const auto upperAt = std::find(stacking.begin(), stacking.end(), upper);
        const auto lowerAt = std::find(stacking.begin(), stacking.end(), lower);
        return upperAt != stacking.end() && lowerAt != stacking.end() && upperAt > lowerAt;
    }

    // The display the program added for the phone, once there is one.
    std::optional<Rect> phoneDisplay()
    {
        const DisplayId primary = windowServer->mainDisplay();
        for (DisplayId id : windowServer->onlineDisplays()) {
            if (id != primary) return windowServer->bounds(id);
        }
        return std::nullopt;
    }

    // Whether the newest picture is of the display's size (the video's is rounded down to even).
    bool fills(const Rect& display) const
    {
        return picture->width == (static_cast<int>(display.width) & ~1) &&
               picture->height == (static_cast<int>(display.height) & ~1);
    }

    // Waits until the phone decodes a picture that differs in size from `previous` and fills
    // the display the program added for it; answers that display's bounds.
    std::optional<Rect> sessionShown(std::optional<Rect> previous = std::nullopt)
    {
        std::optional<Rect> shown;
        pump([&] {
            decodeArrived();
            shown = phoneDisplay();
            return picture && shown && fills(*shown) &&
                   (!previous || shown->width != previous->width || shown->height != previous->height);
        });
        EXPECT_TRUE(shown) << app->output();
        EXPECT_TRUE(picture && shown && fills(*shown))
            << (picture ? std::to_string(picture->width) + " x " + std::to_string(picture->height) : "no picture");
        return shown;
    }

    // A display's bounds in X's root coordinates (the program's are relative to the main display).
    Rect onRoot(const Rect& global)
    {
        const Point origin = linux_desktop::X11MainDisplay::read(x);
        return {global.x + origin.x, global.y + origin.y, global.width, global.height};
    }

    // Decodes what arrived since the last call; the newest picture stays in `picture`.
    void decodeArrived()
    {
        const auto& frames = phone->frames();
        for (; decodedUpTo < frames.size(); ++decodedUpTo) {
            const auto& frame = frames[decodedUpTo];
            if (frame.type == WireType::config) decoder->setConfig(frame.payload);
            if (frame.type != WireType::video || frame.payload.empty()) continue;
            for (auto& decoded : decoder->decode(Bytes(frame.payload.begin() + 1, frame.payload.end()))) {
                picture = std::move(decoded);
            }
        }
    }

    // Draws red over the left half of `area` and green over the right half, and waits until
    // the phone has decoded a picture of the whole area showing both.
    void expectPatternOnPhone(const Rect& shown)
    {
        const Rect area = onRoot(shown);
        testing::drawRedGreenHalves(x, area);
        EXPECT_TRUE(pump([&] {
            decodeArrived();
            return picture && fills(area) && testing::showsRedGreenHalves(*picture);
        })) << (picture ? std::to_string(picture->width) + " x " + std::to_string(picture->height) : "no picture");
    }

    // A window on the phone's display, tapped on the phone: it gets the click where it was tapped.
    void expectTapClicksWindow(const Rect& shown)
    {
        const Rect area = onRoot(shown);
        testing::X11TestWindow::Options placement;
        placement.x = static_cast<int>(area.x) + 20;
        placement.y = static_cast<int>(area.y) + 40;
        placement.width = static_cast<int>(area.width) - 40;
        placement.height = static_cast<int>(area.height) - 80;
        testing::X11TestWindow window(xorg.displayName(), placement);
        ASSERT_TRUE(window.showAndFocus());
        int windowX = 0;
        int windowY = 0;
        ::Window child = 0;
        XTranslateCoordinates(x, window.id(), DefaultRootWindow(x), 0, 0, &windowX, &windowY, &child);
        // A point 30 x 50 into the window, as a fraction of the phone's screen.
        const float tapX = static_cast<float>((windowX + 30 - area.x) / area.width);
        const float tapY = static_cast<float>((windowY + 50 - area.y) / area.height);
        phone->sendTouch({TouchEvent::Phase::down, tapX, tapY, 0, 0});
        phone->sendTouch({TouchEvent::Phase::up, tapX, tapY, 0, 0});

        std::optional<testing::X11TestWindow::Event> click;
        ASSERT_TRUE(pump([&] {
            auto event = window.next(0.05);
            if (event && event->type == kButtonPress) click = event;
            return click.has_value();
        })) << app->output();
        EXPECT_EQ(click->button, 1u);
        EXPECT_NEAR(click->x, 30, 1);
        EXPECT_NEAR(click->y, 50, 1);
    }

    void endApp() { EXPECT_EQ(app->terminate(kLimitSeconds), 0) << app->output(); }

    // The program reached through the USB multiplexing service, as a phone on a cable reaches
    // it: the program is started with the simulated service, which carries the phone's port.
    void startAppOverUsb()
    {
        usb = std::make_unique<UsbRoad>();
        usb->usbmuxd.setDevices({{.id = 3}});
        startApp({{"QUARN_USBMUXD_SOCKET", usb->usbmuxd.socketPath().string()}});
    }

    // The phone takes the connection the program bridged to it and says hello.
    void connectOverUsb()
    {
        UniqueFd tunnelEnd;
        ASSERT_TRUE(pump([&] {
            if (!tunnelEnd) tunnelEnd = usb->phonePort.acceptNow();
            return bool(tunnelEnd);
        })) << app->output();
        ASSERT_EQ(::fcntl(tunnelEnd.get(), F_SETFL, O_NONBLOCK), 0);
        phone->start(SocketConnection::adopt(reactor, tunnelEnd.release()));
        helloAndWelcome();
    }

    // What the program made on the X server: the outputs on, the modes and the monitor regions.
    static auto madeOnServer(const testing::ResourceFootprint& footprint)
    {
        return std::tuple{footprint.activeOutputs, footprint.modes, footprint.bareMonitors};
    }

    struct UsbRoad {
        testing::TemporaryFolder folder;
        testing::LoopbackListener phonePort;  // the receiver app's port on the phone
        testing::UsbMuxSimulator usbmuxd{folder.path() / "usbmuxd", phonePort.port()};
    };

    sim::SimPlatform sim;
    testing::XorgDummyServer xorg;
    std::unique_ptr<testing::OpenboxWindowManager> windowManager;
    ::Display* x = nullptr;
    XErrorHandler previousErrorHandler = nullptr;
    std::unique_ptr<linux_desktop::X11WindowServer> windowServer;
    testing::TemporaryFolder home;
    std::optional<testing::ProgramUnderTest> app;
    std::unique_ptr<UsbRoad> usb;
    IoReactor reactor;
    ManualQueue main;
    std::unique_ptr<SerialQueue> phoneQueue{main.makeQueue("phone")};
    std::shared_ptr<testing::PhoneApp> phone;
    std::unique_ptr<testing::VideoDecoder> decoder;
    std::size_t decodedUpTo = 0;
    std::optional<testing::DecodedPicture> picture;
};

TEST_F(AppPhoneRoads, APhoneOnTheLocalNetworkFindsTheProgramWatchesClicksResizesAndComesBack)
{
    testing::TemporaryFolder daemonFolder;
    testing::AvahiDaemons daemons(daemonFolder.path());
    ASSERT_FALSE(daemons.unavailableReason()) << *daemons.unavailableReason();
    ASSERT_TRUE(daemons.start()) << daemons.error();

    phone = makePhone(std::nullopt);
    const Ed25519PrivateKey identity = phone->identity();
    turnOn(std::nullopt);
    startApp({{"DBUS_SYSTEM_BUS_ADDRESS", daemons.busAddress()}});

    // The phone browses for the service and resolves it to an address and a port on loopback.
    static const std::regex resolved("=;lo;IPv4;[^;\n]*;_quarndisplay\\._tcp;local;[^;\n]*;([0-9.]+);([0-9]+);");
    std::smatch found;
    std::string browsed;
    ASSERT_TRUE(pump([&] {
        browsed = daemons.browse("_quarndisplay._tcp");
        return std::regex_search(browsed, found, resolved);
    })) << browsed;
    const std::string address = found[1];
    const auto port = static_cast<std::uint16_t>(std::stoi(found[2]));

    // A phone seen for the first time: the user compares the code and allows it in the alert.
    phone->connect(reactor, address, port);
    hello();
    allowWithReturn();
    expectWelcome();
    EXPECT_TRUE(pump([&] { return remembered(phone->publicKey()); }));
    EXPECT_TRUE(pump([&] { return !questionShown(); }));

    const std::optional<Rect> shown = sessionShown();
    ASSERT_TRUE(shown);
    expectPatternOnPhone(*shown);
    expectTapClicksWindow(*shown);

    // A smaller display asked for on the phone: the session starts again on a new display.
    const int configs = phone->count(WireType::config);
    RemoteSettings smaller;
    smaller.displaySize = "small";
    phone->sendSettings(smaller);
    const std::optional<Rect> resized = sessionShown(shown);
    ASSERT_TRUE(resized);
    EXPECT_LT(resized->width, shown->width);
    EXPECT_GT(phone->count(WireType::config), configs);
    expectPatternOnPhone(*resized);

    phone->close();
    EXPECT_TRUE(pump([&] { return !phoneDisplay(); })) << app->output();

    // Remembered, it is let in again without an alert: nobody answers one now.
    phone = makePhone(identity);
    phone->connect(reactor, address, port);
    helloAndWelcome();
    EXPECT_TRUE(sessionShown());

    endApp();
}

// The user types in a window of their own while a phone seen for the first time asks to
// connect: the question comes up without taking the keyboard, so none of those Returns admits
// the phone; only Return pressed in the question once it has been focused a moment does.
TEST_F(AppPhoneRoads, ReturnsTypedInAnotherWindowNeverAdmitAPhoneADeliberateOneDoes)
{
    constexpr auto kTypingLength = std::chrono::seconds(4);
    constexpr auto kTypingInterval = std::chrono::milliseconds(50);
    phone = makePhone(std::nullopt);
    turnOn(std::nullopt);
    startApp({});
    std::optional<int> port;
    ASSERT_TRUE(pump([&] { return (port = testing::listeningPort(home.path())).has_value(); })) << app->output();
    testing::X11TestWindow::Options placement;
    placement.width = 600;
    placement.height = 440;
    testing::X11TestWindow terminal(xorg.displayName(), placement);
    ASSERT_TRUE(terminal.showAndFocus());

    phone->connect(reactor, "127.0.0.1", static_cast<std::uint16_t>(*port));
    hello();
    int returnsSeen = 0;
    const auto typingEnds = std::chrono::steady_clock::now() + kTypingLength;
    while (std::chrono::steady_clock::now() < typingEnds) {
        typeReturn();
        const auto next = std::chrono::steady_clock::now() + kTypingInterval;
        while (std::chrono::steady_clock::now() < next) main.pumpIo(0.01);
        while (auto event = terminal.next(0)) returnsSeen += event->type == kKeyPress;
    }
    pump([&] { return phone->welcome() || phone->ended(); }, 0.5);
    const unsigned long question = questionShown();
    EXPECT_NE(question, 0u) << app->output();
    EXPECT_FALSE(phone->welcome()) << app->output();
    EXPECT_FALSE(phone->ended()) << app->output();
    EXPECT_FALSE(remembered(phone->publicKey()));
    // The keys went where the user typed, all along.
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(x, &focused, &revert);
    EXPECT_EQ(focused, terminal.id());
    EXPECT_GE(returnsSeen, 60);
    // In front of the window the user types in.
    EXPECT_TRUE(stackedAbove(question, terminal.id()));

    allowWithReturn();
    EXPECT_TRUE(pump([&] { return remembered(phone->publicKey()); }));
    endApp();
}

TEST_F(AppPhoneRoads, APhoneOnUsbIsBridgedToTheProgramAndWatchesItsDisplay)
{
    phone = makePhone(std::nullopt);
    turnOn(phone->publicKey());
    startAppOverUsb();
    connectOverUsb();
    const std::optional<Rect> shown = sessionShown();
    ASSERT_TRUE(shown);
    expectPatternOnPhone(*shown);

    phone->close();
    EXPECT_TRUE(pump([&] { return !phoneDisplay(); })) << app->output();
    EXPECT_TRUE(usb->usbmuxd.waitUntil(
        [](const auto& clients) {
            return std::any_of(clients.begin(), clients.end(), [](const auto& c) { return c.spliced && c.closed; });
        },
        kLimitSeconds));

    endApp();
}

TEST_F(AppPhoneRoads, EveryTerminationSignalInALiveSessionRemovesThePhonesDisplay)
{
    const auto before = madeOnServer(testing::ResourceFootprint::take(getpid(), xorg.displayName()));
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        phone = makePhone(std::nullopt);
        turnOn(phone->publicKey());
        startAppOverUsb();
        connectOverUsb();
        ASSERT_TRUE(sessionShown());
        app->signal(signal);
        EXPECT_EQ(app->waitForExit(kLimitSeconds), 0) << app->output();
        EXPECT_EQ(madeOnServer(testing::ResourceFootprint::take(getpid(), xorg.displayName())), before);
        phone->close();
        app.reset();
    }
}

// A drag on the phone cut off by its going or by the program's end: X keeps an XTest button
// down for ever (the window manager's grab with it), so the program lets go of it on every way
// out, and of the Caps Lock the phone left on.
TEST_F(AppPhoneRoads, ADragCutOffByAnyEndOfTheSessionLeavesNoButtonHeldAndCapsLockAsItWas)
{
    struct Way {
        const char* name;
        std::function<void()> end;
        bool programEnds;
    };
    const Way ways[] = {
        {"the phone closes its connection", [&] { phone->close(); }, false},
        {"the phone floods its input",
         [&] {
             // One record: the server raises its keys far faster than the desktop takes them.
             Bytes burst;
             for (std::size_t i = 0; i < 60000; ++i) {
                 Bytes frame = Wire::frame(WireType::key, KeyEvent{8, i % 2 == 0}.encode());
                 burst.insert(burst.end(), frame.begin(), frame.end());
             }
             phone->sendRecord(burst);
         },
         false},
        {"SIGTERM", [&] { app->signal(SIGTERM); }, true},
        {"SIGINT", [&] { app->signal(SIGINT); }, true},
        {"SIGHUP", [&] { app->signal(SIGHUP); }, true},
    };
    auto buttons = [&] {
        ::Window root = 0;
        ::Window child = 0;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned mask = 0;
        XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask);
        return mask & (Button1Mask | Button2Mask | Button3Mask);
    };
    auto capsLocked = [&] {
        XkbStateRec state{};
        XkbGetState(x, XkbUseCoreKbd, &state);
        return (state.locked_mods & LockMask) != 0;
    };
    ASSERT_FALSE(capsLocked());
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        phone = makePhone(std::nullopt);
        turnOn(phone->publicKey());
        startAppOverUsb();
        connectOverUsb();
        ASSERT_TRUE(sessionShown());
        phone->sendTouch({TouchEvent::Phase::down, 0.5f, 0.5f, 0, 0});
        phone->sendTouch({TouchEvent::Phase::move, 0.6f, 0.7f, 0, 0});
        phone->sendKey({57, true});  // Caps Lock
        phone->sendKey({57, false});
        ASSERT_TRUE(pump([&] { return buttons() == Button1Mask && capsLocked(); })) << app->output();

        way.end();
        EXPECT_TRUE(pump([&] { return buttons() == 0 && !capsLocked(); })) << app->output();
        if (way.programEnds) {
            EXPECT_EQ(app->waitForExit(kLimitSeconds), 0) << app->output();
        } else {
            EXPECT_TRUE(pump([&] { return !phoneDisplay(); })) << app->output();
            endApp();
        }
        EXPECT_EQ(buttons(), 0u);
        EXPECT_FALSE(capsLocked());
        phone->close();
        app.reset();
    }
}

TEST_F(AppPhoneRoads, ADisplayLeftByAKilledRunIsRemovedBeforeTheNextRunIsReady)
{
    windowServer->onlineDisplays();  // the test's own client is counted from the start
    const testing::ResourceFootprint idle = testing::ResourceFootprint::take(getpid(), xorg.displayName());
    phone = makePhone(std::nullopt);
    turnOn(phone->publicKey());
    startAppOverUsb();
    connectOverUsb();
    ASSERT_TRUE(sessionShown());
    app->signal(SIGKILL);
    app->waitForExit(kLimitSeconds);
    phone->close();
    // The killed run's clients are gone from the server; its display is still on.
    testing::ResourceFootprint left;
    ASSERT_TRUE(testing::pollUntil(
        [&] {
            left = testing::ResourceFootprint::take(getpid(), xorg.displayName());
            return left.xClients == idle.xClients;
        },
        kLimitSeconds))
        << left.text();
    EXPECT_EQ(left.activeOutputs, idle.activeOutputs + 1);

    app.reset();
    startAppOverUsb();
    EXPECT_EQ(madeOnServer(testing::ResourceFootprint::take(getpid(), xorg.displayName())), madeOnServer(idle));
    // The phone is shown a display again, the same output.
    phone = makePhone(phone->identity());
    connectOverUsb();
    EXPECT_TRUE(sessionShown());
    endApp();
}

}  // namespace
}  // namespace quarn
