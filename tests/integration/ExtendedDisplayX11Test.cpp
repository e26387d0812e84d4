// The extended display on a real X server (dummy driver): a remembered phone connects over
// loopback, is admitted and is shown a virtual display of its own, a spare output or, where the
// driver has none, a monitor region; the test decodes the video it receives. And on a server
// that cannot host a virtual display (Xvfb), the phone and the log are told why.
#include "base/ManualQueue.hpp"
#include "base/ThreadQueue.hpp"
#include "display/ExtendedDisplay.hpp"
#include "platform/linux/X11OutputGeometry.hpp"
#include "platform/linux/X11PowerManagement.hpp"
#include "platform/linux/X11RootPointer.hpp"
#include "platform/linux/X11ScreenCapture.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/ConnectionLogRecorder.hpp"
#include "support/PhoneApp.hpp"
#include "support/PumpUntil.hpp"
#include "support/RedGreenHalves.hpp"
#include "support/ResourceFootprint.hpp"
#include "support/VideoDecoder.hpp"
#include "support/X11TestWindow.hpp"
#include "support/XSettingsProperty.hpp"
#include "support/XorgDummyServer.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <unistd.h>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// Xlib's `Status` macro would rename the coordinator's status type below.
#undef Status

namespace quarn {
namespace {

using Status = ExtendedDisplay::Status;

// Real time allowed for anything that involves the X server, the encoder or the network.
constexpr double kLimitSeconds = 20;
// The status byte of a display that is unavailable.
constexpr std::uint8_t kUnavailable = 2;

const DisplayHello kHello{1179, 2556, 3, "Aki の iPhone", "iPhone16,1", "A1B2", std::nullopt, std::nullopt};

class ExtendedDisplayX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        xorg = std::make_unique<testing::XorgDummyServer>();
        ASSERT_TRUE(xorg->running()) << xorg->log();
        ASSERT_TRUE(xorg->useMainDisplay(testing::XorgDummyServer::k640x480));
        startOn(xorg->displayName());
    }

    // The coordinator over the X backends of `displayName`, the rest simulated.
    void startOn(const std::string& displayName)
    {
        x = XOpenDisplay(displayName.c_str());
        ASSERT_TRUE(x);
        platform = sim.platform();
        platform.windowServer = std::make_shared<linux_desktop::X11WindowServer>(displayName);
        platform.screenCapture = std::make_shared<linux_desktop::X11ScreenCapture>(displayName);
        platform.powerManagement = std::make_shared<linux_desktop::X11PowerManagement>(displayName);

        settings = std::make_unique<Settings>(platform);
        DisplayServer::Config config;
        config.port = 0;
        config.host = "127.0.0.1";
        auto makeServer = [&](DisplayServer::Handlers handlers) {
            return server = DisplayServer::make(
                       serverQueue, config, DisplayServer::Services::of(platform, reactor, log), std::move(handlers));
        };
        display = ExtendedDisplay::make({platform, main, main, *settings, makeServer, std::nullopt, captureQueue, log});
        display->restore();
        ASSERT_TRUE(runUntil([&] { return sim.serviceAdvertiser->current().has_value(); }));
    }

    void TearDown() override
    {
        if (phone) phone->close();
        display.reset();
        captureQueue->drain();
        if (x) XCloseDisplay(x);
    }

    // Serves the sockets and moves virtual time on (the start's pauses) until `done` holds.
    bool runUntil(const std::function<bool()>& done)
    {
        return testing::pollUntil(done, kLimitSeconds, [this] {
            main.pumpIo(0.01);
            main.advance(0.05);
        });
    }

    // A phone the user admitted before, with the given identity (a new one when none), that
    // connects and says hello.
    void connectPhone(std::optional<Ed25519PrivateKey> identity = std::nullopt)
    {
        phone = testing::PhoneApp::make(*phoneQueue, {.ackVideo = true, .keepVideo = true, .identity = identity});
        settings->setPairedPhones({PairedPhone{phone->publicKey(), kHello.name, kHello.model, Date{0}}});
        phone->connect(reactor, "127.0.0.1", sim.serviceAdvertiser->current()->port);
        ASSERT_TRUE(runUntil([&] { return phone->code().has_value(); }));
        phone->sendHello(kHello);
    }

    // The latest picture the phone can decode from what it received.
    std::optional<testing::DecodedPicture> latestPicture()
    {
        testing::VideoDecoder decoder(false);
        std::optional<testing::DecodedPicture> latest;
        for (const auto& frame : phone->frames()) {
            if (frame.type == WireType::config) decoder.setConfig(frame.payload);
            if (frame.type != WireType::video || frame.payload.empty()) continue;
            Bytes data(frame.payload.begin() + 1, frame.payload.end());
            for (auto& picture : decoder.decode(data)) latest = std::move(picture);
        }
        return latest;
    }

    // The phone's display in root coordinates (whose origin is the displays' top-left corner;
    // the window server's is the main display's).
    std::optional<Rect> shownDisplay()
    {
        auto& windowServer = *platform.windowServer;
        std::optional<Rect> shown =
            display->targetDisplay() ? windowServer.bounds(*display->targetDisplay()) : std::nullopt;
        if (!shown) return shown;
        double left = 0;
        double top = 0;
        for (const auto& d : windowServer.activeDisplays()) {
            left = std::min(left, d.bounds.x);
            top = std::min(top, d.bounds.y);
        }
        return Rect{shown->x - left, shown->y - top, shown->width, shown->height};
    }

    // Blanks the phone's display, waits until the phone shows that, then draws the pattern and
    // waits for it: the phone got new frames of the display where it is now, not an old picture.
    void expectFreshPatternOnPhone()
    {
        std::optional<Rect> shown = shownDisplay();
        ASSERT_TRUE(shown);
        GC gc = XCreateGC(x, DefaultRootWindow(x), 0, nullptr);
        XSetForeground(x, gc, 0);
        XFillRectangle(x, DefaultRootWindow(x), gc, static_cast<int>(shown->x), static_cast<int>(shown->y),
                       static_cast<unsigned>(shown->width), static_cast<unsigned>(shown->height));
        XFreeGC(x, gc);
        XSync(x, False);
        ASSERT_TRUE(runUntil([&] {
            std::optional<testing::DecodedPicture> picture = latestPicture();
            return picture && !testing::showsRedGreenHalves(*picture);
        })) << "the phone got no frame of its blanked display";
        expectPatternOnPhone();
    }

    // Draws on the phone's display and waits until the phone decodes that picture, whole, at
    // `size` (none: the display's own).
    void expectPatternOnPhone(std::optional<PixelSize> size = std::nullopt)
    {
        std::optional<Rect> shown = shownDisplay();
        ASSERT_TRUE(shown);
        if (!size) size = PixelSize{static_cast<int>(shown->width), static_cast<int>(shown->height)};
        testing::drawRedGreenHalves(x, *shown);
        std::optional<testing::DecodedPicture> picture;
        EXPECT_TRUE(runUntil([&] {
            picture = latestPicture();
            return picture && picture->width == size->width && picture->height == size->height &&
                   testing::showsRedGreenHalves(*picture);
        })) << (picture ? std::to_string(picture->width) + " x " + std::to_string(picture->height) : "no picture");
    }

    // First: the coordinator and the phone use them until the end of the test.
    testing::ConnectionLogRecorder log;
    IoReactor reactor;
    std::unique_ptr<testing::XorgDummyServer> xorg;
    ::Display* x = nullptr;
    sim::SimPlatform sim;
    // The simulated desktop with the X backends of the display the coordinator runs on.
    Platform platform;
    ManualQueue main;
    std::shared_ptr<SerialQueue> serverQueue{main.makeQueue(DisplayServer::kQueueLabel)};
    std::unique_ptr<SerialQueue> phoneQueue{main.makeQueue("phone")};
    std::shared_ptr<ThreadQueue> captureQueue = std::make_shared<ThreadQueue>(ScreenCapture::kQueueLabel);
    std::unique_ptr<Settings> settings;
    std::shared_ptr<DisplayServer> server;
    std::shared_ptr<ExtendedDisplay> display;
    std::shared_ptr<testing::PhoneApp> phone;
};

TEST_F(ExtendedDisplayX11Test, ARememberedPhoneSeesItsOwnDisplayUntilItLeaves)
{
    auto& windowServer = *platform.windowServer;
    const std::size_t physical = windowServer.onlineDisplays().size();
    connectPhone();

    ASSERT_TRUE(runUntil([&] { return display->status() != Status::waiting && display->status() != Status::off; }));
    ASSERT_EQ(display->status(), Status::live);
    EXPECT_TRUE(phone->welcome());
    EXPECT_TRUE(runUntil([&] { return phone->count(WireType::settings) >= 2; }));
    ASSERT_EQ(windowServer.onlineDisplays().size(), physical + 1);

    // Drawn on the phone's display.
    expectPatternOnPhone();
    EXPECT_GE(phone->count(WireType::config), 1);

    // A change of display size restarts the session: a new display and a new key frame.
    const int configs = phone->count(WireType::config);
    settings->setDisplaySize(DisplaySize::small);
    ASSERT_TRUE(runUntil([&] { return phone->count(WireType::config) > configs; }));
    EXPECT_EQ(display->status(), Status::live);
    EXPECT_EQ(windowServer.onlineDisplays().size(), physical + 1);

    phone->close();
    ASSERT_TRUE(runUntil([&] { return display->status() == Status::off; }));
    EXPECT_FALSE(display->hasClient());
    EXPECT_EQ(windowServer.onlineDisplays().size(), physical);
}

// Both roads to a display for the phone: a spare output, and a monitor region where the driver
// has no spare output (as most drivers have none).
class ExtendedDisplayRoadTest : public ExtendedDisplayX11Test, public ::testing::WithParamInterface<bool> {
protected:
    bool regions() const { return GetParam(); }
};

TEST_P(ExtendedDisplayRoadTest, ThirtySessionsInARowGoLiveOnTheSameDisplayAndLeaveNothingBehind)
{
    if (regions()) {
        ASSERT_TRUE(xorg->leaveNoSpareOutput());
    }
    const testing::ResourceFootprint idle = testing::ResourceFootprint::take(getpid(), xorg->displayName());
    connectPhone();
    // Each session that goes live sends the phone two settings messages (shared settings, addresses).
    int settingsSent = 2;
    auto wentLive = [&] {
        return runUntil([&] { return phone->count(WireType::settings) >= settingsSent && display->targetDisplay(); });
    };
    ASSERT_TRUE(wentLive());
    const DisplayId shown = *display->targetDisplay();
    EXPECT_EQ((shown & linux_desktop::kMonitorDisplayTag) != 0, regions());
    expectPatternOnPhone();

    auto footprint = [&] { return testing::ResourceFootprint::take(getpid(), xorg->displayName()); };
    const testing::ResourceFootprint live = footprint();
    const DisplaySize sizes[] = {DisplaySize::small, DisplaySize::large, DisplaySize::standard};
    for (int session = 1; session < 30; ++session) {
        SCOPED_TRACE("session " + std::to_string(session + 1));
        // Alternately the phone comes back, and its display changes size.
        if (session % 2 == 0) {
            const Ed25519PrivateKey identity = phone->identity();
            phone->close();
            ASSERT_TRUE(runUntil([&] { return !display->hasClient(); }));
            connectPhone(identity);
            settingsSent = 2;
        } else {
            settingsSent = phone->count(WireType::settings) + 2;
            settings->setDisplaySize(sizes[session % 3]);
        }
        ASSERT_TRUE(wentLive());
        EXPECT_EQ(display->status(), Status::live);
        ASSERT_EQ(display->targetDisplay(), shown);
    }
    expectPatternOnPhone();
    // What the sessions before held is given back (a thread or a connection may take a moment).
    EXPECT_TRUE(testing::pollUntil([&] { return footprint() == live; }, kLimitSeconds))
        << footprint().text() << " after, " << live.text() << " in the first session";

    phone->close();
    ASSERT_TRUE(runUntil([&] { return !display->hasClient() && !display->targetDisplay(); }));
    testing::ResourceFootprint after;
    EXPECT_TRUE(testing::pollUntil(
        [&] {
            after = footprint();
            return after.activeOutputs == idle.activeOutputs && after.modes == idle.modes &&
                   after.bareMonitors == idle.bareMonitors;
        },
        kLimitSeconds))
        << after.text() << " after, " << idle.text() << " before the phone came";
}

// A desktop at scale 2 (told by the settings manager or by the X resources) gets the phone's
// display at twice its points in pixels, streamed at the phone's own pixels; at scale 1 the
// display is its points in pixels and streamed as it is.
TEST_P(ExtendedDisplayRoadTest, AHiDpiDesktopMakesTheDisplayAtItsScaleAndStreamsThePhonesPixels)
{
    // The standard size for a phone 1179 pixels wide is 694 x 1506 points.
    struct Case {
        const char* name;
        std::optional<std::string> resources;
        std::optional<std::int32_t> settingsDpi;  // in 1024ths
        Rect display;
        PixelSize picture;
    };
    const Case cases[] = {
        {"no scale told", std::nullopt, std::nullopt, {0, 0, 694, 1506}, {694, 1506}},
        {"Xft.dpi 96", "Xft.antialias:\t1\nXft.dpi:\t96\n", std::nullopt, {0, 0, 694, 1506}, {694, 1506}},
        {"Xft.dpi 192", "Xft.antialias:\t1\nXft.dpi:\t192\n", std::nullopt, {0, 0, 1388, 3012}, {1178, 2556}},
        {"Xft/DPI 192 over Xft.dpi 96", "Xft.dpi: 96\n", 192 * 1024, {0, 0, 1388, 3012}, {1178, 2556}},
    };
    if (regions()) {
        ASSERT_TRUE(xorg->leaveNoSpareOutput());
    }
    const Atom resourceManager = XInternAtom(x, "RESOURCE_MANAGER", False);
    const Atom settingsProperty = XInternAtom(x, "_XSETTINGS_SETTINGS", False);
    const ::Window manager = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XDeleteProperty(x, DefaultRootWindow(x), resourceManager);
        if (c.resources) {
            XChangeProperty(x, DefaultRootWindow(x), resourceManager, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(c.resources->data()),
                            static_cast<int>(c.resources->size()));
        }
        XSetSelectionOwner(x, XInternAtom(x, "_XSETTINGS_S0", False), c.settingsDpi ? manager : 0, CurrentTime);
        if (c.settingsDpi) {
            const Bytes property = testing::XSettingsProperty(false)
                                       .integer("Xft/DPI", static_cast<std::uint32_t>(*c.settingsDpi))
                                       .data(1);
            XChangeProperty(x, manager, settingsProperty, settingsProperty, 8, PropModeReplace, property.data(),
                            static_cast<int>(property.size()));
        }
        XSync(x, False);

        connectPhone();
        ASSERT_TRUE(runUntil([&] { return display->status() == Status::live; }));
        const std::optional<Rect> shown = shownDisplay();
        ASSERT_TRUE(shown);
        EXPECT_EQ((*display->targetDisplay() & linux_desktop::kMonitorDisplayTag) != 0, regions());
        EXPECT_EQ(shown->width, c.display.width);
        EXPECT_EQ(shown->height, c.display.height);
        expectPatternOnPhone(c.picture);
        phone->close();
        ASSERT_TRUE(runUntil([&] { return display->status() == Status::off && !display->targetDisplay(); }));
    }
}

// The desktop as the X server shows it now, in root coordinates.
struct ShownDesktop {
    Rect root;
    std::optional<Rect> main;
    std::optional<Rect> phone;
    std::vector<Rect> others;
};

bool overlap(const Rect& a, const Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// The panning area of the output's CRTC, where it has one (the user's panning).
std::optional<Rect> panningOf(::Display* x, RROutput output)
{
    std::optional<Rect> area;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    XRROutputInfo* info = resources ? XRRGetOutputInfo(x, resources, output) : nullptr;
    XRRPanning* panning = info && info->crtc ? XRRGetPanning(x, resources, info->crtc) : nullptr;
    if (panning && panning->width > 0 && panning->height > 0) {
        area = Rect{double(panning->left), double(panning->top), double(panning->width), double(panning->height)};
    }
    if (panning) XRRFreePanning(panning);
    if (info) XRRFreeOutputInfo(info);
    if (resources) XRRFreeScreenResources(resources);
    return area;
}

std::optional<Rect> panningOf(::Display* x, const char* outputName)
{
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    RROutput output = None;
    for (int i = 0; resources && i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(x, resources, resources->outputs[i]);
        if (info && std::string(info->name) == outputName) output = resources->outputs[i];
        if (info) XRRFreeOutputInfo(info);
    }
    if (resources) XRRFreeScreenResources(resources);
    return output != None ? panningOf(x, output) : std::nullopt;
}

ShownDesktop shownDesktop(::Display* x, std::optional<DisplayId> phone)
{
    ShownDesktop shown;
    ::Window root = 0;
    int at = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    XGetGeometry(x, DefaultRootWindow(x), &root, &at, &at, &width, &height, &border, &depth);
    shown.root = {0, 0, double(width), double(height)};
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        // A display the user made pan takes its panning area of the desktop.
        const std::optional<Rect> panned = m.noutput > 0 ? panningOf(x, m.outputs[0]) : std::nullopt;
        const Rect rect = panned.value_or(Rect{double(m.x), double(m.y), double(m.width), double(m.height)});
        // The phone's display: a bare region, or its own output.
        if (m.noutput == 0 || (phone && m.outputs[0] == *phone)) shown.phone = rect;
        else if (m.primary) shown.main = rect;
        else shown.others.push_back(rect);
    }
    XRRFreeMonitors(monitors);
    // Without a primary output the first one is the main display.
    if (!shown.main && !shown.others.empty()) {
        shown.main = shown.others.front();
        shown.others.erase(shown.others.begin());
    }
    return shown;
}

// Whether the phone's display is shown as the placement (right edge, middle) says: inside the
// screen, on no other display, flush against the main display's right edge centred on it unless
// another display took that place, and the pointer can go there.
std::string misplacement(::Display* x, const ShownDesktop& shown)
{
    if (!shown.main || !shown.phone) return "no main display or no phone display";
    const Rect& main = *shown.main;
    const Rect& phone = *shown.phone;
    if (phone.minX() < 0 || phone.minY() < 0 || phone.maxX() > shown.root.width || phone.maxY() > shown.root.height) {
        return "the phone's display lies outside the screen";
    }
    std::vector<Rect> others = shown.others;
    others.push_back(main);
    for (const Rect& other : others) {
        if (overlap(other, phone)) return "the phone's display overlaps another";
    }
    const Rect placed{main.maxX(), main.y + std::trunc((main.height - phone.height) / 2), phone.width, phone.height};
    const bool taken =
        std::any_of(shown.others.begin(), shown.others.end(), [&](const Rect& o) { return overlap(o, placed); });
    if (!taken && (phone.x != placed.x || std::abs(phone.y - placed.y) > 1)) return "not flush at the placement";
    const int middleX = static_cast<int>(phone.x + phone.width / 2);
    const int middleY = static_cast<int>(phone.y + phone.height / 2);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, middleX, middleY);
    if (linux_desktop::rootPointer(x) != Point{double(middleX), double(middleY)}) return "the pointer cannot go there";
    return {};
}

std::string describe(const ShownDesktop& shown)
{
    auto text = [](const std::optional<Rect>& r) {
        return r ? std::to_string(int(r->width)) + "x" + std::to_string(int(r->height)) + "+" +
                       std::to_string(int(r->x)) + "+" + std::to_string(int(r->y))
                 : std::string("none");
    };
    std::string line = "root " + text(shown.root) + ", main " + text(shown.main) + ", phone " + text(shown.phone);
    for (const Rect& o : shown.others) line += ", other " + text(o);
    return line;
}

// The CRTCs with a panning area of any kind: what another program's next change of them would
// collide with, or a user's panning.
int pannedCrtcs(::Display* x)
{
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    int count = 0;
    for (int i = 0; resources && i < resources->ncrtc; ++i) {
        XRRPanning* panning = XRRGetPanning(x, resources, resources->crtcs[i]);
        if (panning && (panning->width || panning->height || panning->track_width || panning->track_height)) ++count;
        if (panning) XRRFreePanning(panning);
    }
    if (resources) XRRFreeScreenResources(resources);
    return count;
}

// Five sessions in a row, during each of which the user changes the desktop in every way the
// table says: each request succeeds, the phone's display follows, and when the phone leaves the
// desktop is exactly as the user's own changes left it (no display out of line, no window moved,
// nothing left for the next request to collide with).
TEST_P(ExtendedDisplayRoadTest, ThePhonesDisplayFollowsEveryChangeOfTheDesktopAndLeavesItAsTheUserLeftIt)
{
    const testing::XorgDummyServer::Mode modes[] = {
        {"q1920x1080", {"148.50", "1920", "2008", "2052", "2200", "1080", "1084", "1089", "1125"}},
        {"q1280x1024", {"108.00", "1280", "1328", "1440", "1688", "1024", "1025", "1028", "1066"}},
    };
    for (const auto& mode : modes) {
        std::vector<std::string> newMode{"--newmode", mode.name};
        newMode.insert(newMode.end(), mode.timings.begin(), mode.timings.end());
        ASSERT_TRUE(xorg->xrandr(newMode));
        for (const char* output : {"DUMMY0", "DUMMY2"}) ASSERT_TRUE(xorg->xrandr({"--addmode", output, mode.name}));
    }
    if (regions()) {
        ASSERT_TRUE(xorg->leaveNoSpareOutput());
    }
    // A window on the main display, where no window manager runs.
    testing::X11TestWindow window(xorg->displayName(),
                                  {.x = 101, .y = 120, .width = 200, .height = 150, .pid = std::nullopt});
    ASSERT_TRUE(window.showAndFocus());
    auto windowOnMain = [&] {
        int rootX = 0;
        int rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(x, window.id(), DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
        const Rect main = shownDesktop(x, std::nullopt).main.value_or(Rect{});
        return Point{rootX - main.x, rootY - main.y};
    };
    const Point windowAt = windowOnMain();
    const std::string small = testing::XorgDummyServer::k640x480.name;

    // Other programs' changes, as a settings daemon, a hot-plug handler or the user make them.
    struct Change {
        const char* name;
        std::vector<std::vector<std::string>> commands;
        double mainWidth = 0;    // the main display's width it sets (its panning area's, if it pans)
        double pannedWidth = 0;  // the width the user's panning of the main display has; 0: none
        // The server grows a panning area by as much as the user's request grows the screen
        // (which the phone's display makes larger on one road than on the other): the widths
        // are the least the main display has.
        bool panningGrows = false;
    };
    const std::vector<Change> changes = {
        {"a bigger mode", {{"--output", "DUMMY0", "--mode", "q1920x1080"}}, 1920},
        {"the primary again", {{"--output", "DUMMY0", "--primary"}}, 1920},
        {"plugged right", {{"--output", "DUMMY2", "--mode", "q1280x1024", "--right-of", "DUMMY0"}}, 1920},
        {"the display the phone is beside plugged again",
         {{"--output", "DUMMY2", "--off"}, {"--output", "DUMMY2", "--mode", "q1280x1024", "--right-of", "DUMMY0"}},
         1920},
        {"unplugged", {{"--output", "DUMMY2", "--off"}}, 1920},
        // The screen shrinks to the main display: the server switches off what lies beyond.
        {"the screen shrunk to the main display", {{"-s", "1920x1080"}}, 1920},
        {"a smaller mode", {{"--output", "DUMMY0", "--mode", "q1280x1024"}}, 1280},
        {"plugged below", {{"--output", "DUMMY2", "--mode", "q1280x1024", "--below", "DUMMY0"}}, 1280},
        {"unplugged", {{"--output", "DUMMY2", "--off"}}, 1280},
        {"a bigger mode after a smaller one", {{"--output", "DUMMY0", "--mode", "q1920x1080"}}, 1920},
        {"the lid closed and opened while docked",
         {{"--output", "DUMMY2", "--mode", "q1280x1024", "--right-of", "DUMMY0"},
          {"--output", "DUMMY0", "--off"},
          {"--output", "DUMMY0", "--mode", "q1920x1080", "--left-of", "DUMMY2", "--primary"}},
         1920},
        {"unplugged", {{"--output", "DUMMY2", "--off"}}, 1920},
        // The user's own panning is theirs: the phone's display goes beside its area. (With a
        // mode: the server tells no one of a change of panning alone.)
        {"the user's panning", {{"--output", "DUMMY0", "--mode", "q1280x1024", "--panning", "2400x1080"}}, 2400, 2400},
        {"a bigger mode that pans", {{"--output", "DUMMY0", "--mode", "q1920x1080"}}, 2400, 2400},
        {"the user's panning given up", {{"--output", "DUMMY0", "--mode", "q1280x1024", "--panning", "0x0"}}, 1280},
        {"the first mode", {{"--output", "DUMMY0", "--mode", small}}, 640},
    };
    // How a session ends, taken in turn: the last changes made during it, the desktop they leave
    // once the phone has gone (the main display at the origin, at least this large, the other one
    // in line with it as placed), and the user's commands back to the first desktop.
    struct Ending {
        std::vector<Change> changes;
        Rect main;
        Rect other;
        int pannedCrtcs = 0;
        std::vector<std::vector<std::string>> back;
    };
    // The user pans the main display again and plugs a display in beside it. xrandr places a
    // display by its neighbour's mode, not its panning area (to the right: over the user's
    // panning), kept as the server applied it.
    auto besidePanning = [&](const char* name, const char* placement, Rect other) {
        return Ending{
            {{"panning again", {{"--output", "DUMMY0", "--mode", "q1920x1080", "--panning", "2400x1080"}}, 2400, 2400},
             {name, {{"--output", "DUMMY2", "--mode", "q1280x1024", placement, "DUMMY0"}}, 2400, 2400, true}},
            {0, 0, 2400, 1080},
            other,
            1,
            {{"--output", "DUMMY2", "--off"}, {"--output", "DUMMY0", "--mode", small, "--panning", "0x0"}}};
    };
    const std::vector<Ending> endings = {
        {{{"plugged right", {{"--output", "DUMMY2", "--mode", "q1280x1024", "--right-of", "DUMMY0"}}, 640}},
         {0, 0, 640, 480},
         {640, 0, 1280, 1024},
         0,
         {{"--output", "DUMMY2", "--off"}}},
        besidePanning("plugged right of the panning display", "--right-of", {1920, 0, 1280, 1024}),
        besidePanning("plugged below the panning display", "--below", {0, 1080, 1280, 1024}),
    };
    auto alone = [](const ShownDesktop& shown) {
        return shown.main && *shown.main == Rect{0, 0, 640, 480} && shown.others.empty() && !shown.phone &&
               shown.root == Rect{0, 0, 640, 480};
    };
    auto windowInPlace = [&] {
        const Point at = windowOnMain();
        return std::abs(at.x - windowAt.x) <= 2 && std::abs(at.y - windowAt.y) <= 2;
    };
    for (int session = 1; session <= 5; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        connectPhone();
        ASSERT_TRUE(runUntil([&] { return display->status() == Status::live && display->targetDisplay(); }));
        const DisplayId phoneDisplay = *display->targetDisplay();
        EXPECT_EQ((phoneDisplay & linux_desktop::kMonitorDisplayTag) != 0, regions());
        const Ending& ending = endings[static_cast<std::size_t>(session - 1) % endings.size()];
        std::vector<Change> made = changes;
        made.insert(made.end(), ending.changes.begin(), ending.changes.end());
        for (const Change& change : made) {
            SCOPED_TRACE(change.name);
            for (const auto& command : change.commands) {
                std::string named = "xrandr";
                for (const std::string& argument : command) named += " " + argument;
                EXPECT_TRUE(xorg->xrandr(command)) << named << " failed";
                // Each request meets what the program made of the one before, as it would by hand.
                std::string fault;
                EXPECT_TRUE(runUntil([&] {
                    fault = misplacement(x, shownDesktop(x, phoneDisplay));
                    return fault.empty();
                })) << named
                    << ": " << fault << "; " << describe(shownDesktop(x, phoneDisplay));
            }
            EXPECT_TRUE(runUntil([&] {
                const double width = shownDesktop(x, phoneDisplay).main->width;
                return change.panningGrows ? width >= change.mainWidth : width == change.mainWidth;
            })) << "main not changed; "
                << describe(shownDesktop(x, phoneDisplay));
            const std::optional<Rect> panned = panningOf(x, "DUMMY0");
            if (change.panningGrows) EXPECT_GE(panned ? panned->width : 0, change.pannedWidth);
            else EXPECT_EQ(panned ? panned->width : 0, change.pannedWidth);
            ASSERT_EQ(display->status(), Status::live);
            ASSERT_EQ(display->targetDisplay(), phoneDisplay);
        }
        // What is drawn on the phone's display still reaches the phone, wherever it went.
        expectFreshPatternOnPhone();

        phone->close();
        ASSERT_TRUE(runUntil([&] { return !display->hasClient() && !display->targetDisplay(); }));
        auto asLeft = [&](const ShownDesktop& shown) {
            return shown.main && shown.main->x == 0 && shown.main->y == 0 && shown.main->width >= ending.main.width &&
                   shown.main->height >= ending.main.height && shown.others.size() == 1 &&
                   shown.others[0] == ending.other && !shown.phone;
        };
        EXPECT_TRUE(runUntil([&] { return asLeft(shownDesktop(x, std::nullopt)) && windowInPlace(); }))
            << describe(shownDesktop(x, std::nullopt)) << "; window at " << windowOnMain().x << ", "
            << windowOnMain().y;
        // Only the user's own panning, if any.
        EXPECT_EQ(pannedCrtcs(x), ending.pannedCrtcs);
        // Once the phone has gone, the user goes back: the desktop is the user's first one again.
        for (const auto& command : ending.back) EXPECT_TRUE(xorg->xrandr(command));
        EXPECT_TRUE(runUntil([&] { return alone(shownDesktop(x, std::nullopt)) && windowInPlace(); }))
            << describe(shownDesktop(x, std::nullopt)) << "; window at " << windowOnMain().x << ", "
            << windowOnMain().y;
    }
}

// The user made the main display pan before the phone came: the phone's display goes beside the
// panning area, and the panning is exactly as the user set it during every session and after it.
TEST_P(ExtendedDisplayRoadTest, TheUsersPanningSetBeforeLaunchStaysAsTheUserSetIt)
{
    if (regions()) {
        ASSERT_TRUE(xorg->leaveNoSpareOutput());
    }
    // One that pans, then one the server shrank to the display's own size (as it does when the
    // screen shrinks past it) and would grow again with the screen.
    const Rect pannings[] = {{0, 0, 1000, 800}, {0, 0, 640, 480}};
    for (int session = 1; session <= 4; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        const Rect usersPanning = pannings[session <= 2 ? 0 : 1];
        const std::string panning =
            std::to_string(int(usersPanning.width)) + "x" + std::to_string(int(usersPanning.height));
        ASSERT_TRUE(xorg->xrandr({"--output", "DUMMY0", "--panning", panning}));
        ASSERT_EQ(panningOf(x, "DUMMY0"), usersPanning);
        connectPhone();
        ASSERT_TRUE(runUntil([&] { return display->status() == Status::live && display->targetDisplay(); }));
        const DisplayId phoneDisplay = *display->targetDisplay();
        std::string fault;
        EXPECT_TRUE(runUntil([&] {
            fault = misplacement(x, shownDesktop(x, phoneDisplay));
            return fault.empty();
        })) << fault
            << "; " << describe(shownDesktop(x, phoneDisplay));
        // Moved with the main display (the phone is taller), never grown, shrunk or dropped.
        const std::optional<Rect> panned = panningOf(x, "DUMMY0");
        ASSERT_TRUE(panned);
        EXPECT_EQ(panned->width, usersPanning.width);
        EXPECT_EQ(panned->height, usersPanning.height);
        EXPECT_EQ(shownDesktop(x, phoneDisplay).main, panned);

        phone->close();
        ASSERT_TRUE(runUntil([&] { return !display->hasClient() && !display->targetDisplay(); }));
        EXPECT_TRUE(runUntil([&] { return shownDesktop(x, std::nullopt).root == usersPanning; }))
            << describe(shownDesktop(x, std::nullopt));
        EXPECT_EQ(panningOf(x, "DUMMY0"), usersPanning);
        // Nothing of the program's is left: only the user's own panning.
        EXPECT_EQ(pannedCrtcs(x), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, ExtendedDisplayRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MonitorRegion" : "SpareOutput";
                         });

// The active outputs by name, in root coordinates.
std::map<std::string, Rect> activeOutputs(::Display* x)
{
    std::map<std::string, Rect> active;
    XRRScreenResources* resources = XRRGetScreenResources(x, DefaultRootWindow(x));
    for (int i = 0; resources && i < resources->noutput; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(x, resources, resources->outputs[i]);
        XRRCrtcInfo* crtc = output && output->crtc ? XRRGetCrtcInfo(x, resources, output->crtc) : nullptr;
        if (crtc)
            active[output->name] = Rect{double(crtc->x), double(crtc->y), double(crtc->width), double(crtc->height)};
        if (crtc) XRRFreeCrtcInfo(crtc);
        if (output) XRRFreeOutputInfo(output);
    }
    if (resources) XRRFreeScreenResources(resources);
    return active;
}

std::string describe(const std::map<std::string, Rect>& outputs)
{
    std::string line;
    for (const auto& [name, r] : outputs) {
        line += name + " " + std::to_string(int(r.width)) + "x" + std::to_string(int(r.height)) + "+" +
                std::to_string(int(r.x)) + "+" + std::to_string(int(r.y)) + "; ";
    }
    return line;
}

// Outputs of the user's that earlier runs of the program used, turned on before this launch:
// DUMMY1, which a run gave back cleanly, beside the main display, and DUMMY2, left on by a run
// that was killed, mirroring the main display in a mode of the user's.
class ExtendedDisplayUserOutputsTest : public ExtendedDisplayX11Test {
protected:
    void SetUp() override
    {
        xorg = std::make_unique<testing::XorgDummyServer>();
        ASSERT_TRUE(xorg->running()) << xorg->log();
        ASSERT_TRUE(xorg->useMainDisplay(testing::XorgDummyServer::k640x480));
        {
            const WindowServer::VirtualDisplayDescriptor descriptor{
                "Earlier", 800, 1600, 40, 80, VirtualDisplayHost::kVendorNumber, 1, 2};
            linux_desktop::X11WindowServer clean(xorg->displayName());
            linux_desktop::X11WindowServer killed(xorg->displayName());
            const std::optional<DisplayId> given = clean.createVirtualDisplay(descriptor);
            const std::optional<DisplayId> left = killed.createVirtualDisplay(descriptor);
            ASSERT_TRUE(given) << clean.virtualDisplayRefusal();
            ASSERT_TRUE(left) << killed.virtualDisplayRefusal();
            ASSERT_TRUE(clean.applyVirtualDisplaySettings(*given, {true, {{400, 800, 60}}}));
            ASSERT_TRUE(killed.applyVirtualDisplaySettings(*left, {true, {{400, 800, 60}}}));
            clean.destroyVirtualDisplay(*given);
        }
        const testing::XorgDummyServer::Mode users{"u800x600",
                                                   {"40.00", "800", "840", "968", "1056", "600", "601", "605", "628"}};
        ASSERT_TRUE(xorg->showMode("DUMMY1", users, {"--right-of", "DUMMY0"}));
        ASSERT_TRUE(xorg->xrandr({"--addmode", "DUMMY2", testing::XorgDummyServer::k640x480.name}));
        ASSERT_TRUE(xorg->xrandr(
            {"--output", "DUMMY2", "--mode", testing::XorgDummyServer::k640x480.name, "--same-as", "DUMMY0"}));
        startOn(xorg->displayName());
        usersDesktop = activeOutputs(x);
    }

    // Whether the output carries the mark of one of the program's displays.
    bool marked(DisplayId output)
    {
        const Atom mark = XInternAtom(x, "_QUARN_VIRTUAL_DISPLAY", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XRRGetOutputProperty(x, output, mark, 0, 3, False, False, AnyPropertyType, &type, &format, &count, &after,
                             &data);
        if (data) XFree(data);
        return type != None;
    }

    std::map<std::string, Rect> usersDesktop;
};

TEST_F(ExtendedDisplayUserOutputsTest, OutputsTheUserTurnedOnAreNeitherTakenNorChangedBySessions)
{
    ASSERT_EQ(usersDesktop.size(), 3u) << describe(usersDesktop);
    std::optional<Ed25519PrivateKey> identity;
    for (int session = 0; session < 5; ++session) {
        SCOPED_TRACE("session " + std::to_string(session + 1));
        connectPhone(identity);
        ASSERT_TRUE(runUntil([&] { return display->status() == Status::live && display->targetDisplay(); }));
        const DisplayId shown = *display->targetDisplay();
        EXPECT_EQ(shown & linux_desktop::kMonitorDisplayTag, 0u) << "DUMMY3 and on are spare";
        std::map<std::string, Rect> live = activeOutputs(x);
        EXPECT_EQ(live.size(), 4u) << describe(live);
        EXPECT_EQ(live["DUMMY1"].width, 800) << describe(live);
        EXPECT_EQ(live["DUMMY2"].width, 640) << describe(live);
        identity = phone->identity();
        phone->close();
        ASSERT_TRUE(runUntil([&] { return !display->hasClient() && !display->targetDisplay(); }));
        // As the user left it, and the output given back no longer counts as the program's.
        EXPECT_TRUE(testing::pollUntil([&] { return activeOutputs(x) == usersDesktop; }, kLimitSeconds))
            << describe(activeOutputs(x)) << " after, " << describe(usersDesktop) << " before";
        EXPECT_FALSE(marked(shown));
    }
}

// Xvfb: one output, and a screen that cannot grow.
class ExtendedDisplayXvfbTest : public ExtendedDisplayX11Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xvfb.running()) << xvfb.log();
        startOn(xvfb.displayName());
    }

    testing::XvfbServer xvfb{1280, 800};
};

TEST_F(ExtendedDisplayXvfbTest, AServerThatCannotHostADisplayTellsThePhoneAndTheLogWhy)
{
    log.take();
    auto& windowServer = *platform.windowServer;
    const auto before = windowServer.activeDisplays();
    ASSERT_EQ(before.size(), 1u);
    connectPhone();
    ASSERT_TRUE(runUntil([&] { return display->status() == Status::unavailable; }));
    ASSERT_TRUE(runUntil([&] { return phone->count(WireType::status) == 1; }));
    for (const auto& frame : phone->frames()) {
        if (frame.type == WireType::status) {
            EXPECT_EQ(frame.payload, Bytes{kUnavailable});
        }
    }
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "仮想ディスプレイを作れませんでした：the X server has no spare output, and its screen cannot "
                        "grow past 1280 x 800 to hold a monitor region"),
              lines.end());
    EXPECT_TRUE(phone->welcome());
    EXPECT_FALSE(phone->ended());
    const auto after = windowServer.activeDisplays();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].bounds, before[0].bounds);
}

}  // namespace
}  // namespace quarn
