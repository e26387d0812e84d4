#include "platform/linux/X11WindowServer.hpp"
#include "base/ManualQueue.hpp"
#include "display/VirtualDisplayHost.hpp"
#include "model/DisplayLayout.hpp"
#include "model/PhysicalDisplays.hpp"
#include "platform/linux/X11OutputGeometry.hpp"
#include "platform/linux/X11RootPointer.hpp"
#include "support/PumpUntil.hpp"
#include "support/X11RequestCounter.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace quarn::linux_desktop {
namespace {

// Real time for a change made by another client to be told to the window server.
constexpr double kChangeSeconds = 5;

class X11WindowServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.log();
        ASSERT_TRUE(server.arrangeMainWithDisplayToItsLeft());
    }

    // Gives the output an EDID base block with the given manufacturer id, as a monitor has.
    void setEdidVendor(const char* outputName, std::uint16_t vendor)
    {
        ::Display* x = XOpenDisplay(server.displayName().c_str());
        ASSERT_TRUE(x);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        std::array<unsigned char, 128> edid{0x00,
                                            0xFF,
                                            0xFF,
                                            0xFF,
                                            0xFF,
                                            0xFF,
                                            0xFF,
                                            0x00,
                                            static_cast<unsigned char>(vendor >> 8),
                                            static_cast<unsigned char>(vendor)};
        unsigned sum = 0;
        for (unsigned char b : edid) sum += b;
        edid[127] = static_cast<unsigned char>(256 - sum % 256);
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(x, resources, resources->outputs[i]);
            if (std::string(info->name, static_cast<std::size_t>(info->nameLen)) == outputName) {
                XRRChangeOutputProperty(x, resources->outputs[i], XInternAtom(x, RR_PROPERTY_RANDR_EDID, False),
                                        XA_INTEGER, 8, PropModeReplace, edid.data(), static_cast<int>(edid.size()));
            }
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
        XSync(x, False);
        XCloseDisplay(x);
    }

    // The framebuffer's size and the names of the modes this process made (left behind or not).
    std::pair<unsigned, unsigned> rootSize()
    {
        ::Display* x = XOpenDisplay(server.displayName().c_str());
        Window root = None;
        int at = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(x, DefaultRootWindow(x), &root, &at, &at, &width, &height, &border, &depth);
        XCloseDisplay(x);
        return {width, height};
    }

    // Monitors over no output, as the X server lists them.
    int bareMonitors()
    {
        ::Display* x = XOpenDisplay(server.displayName().c_str());
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), False, &count);
        int bare = 0;
        for (int i = 0; i < count; ++i) bare += monitors[i].noutput == 0 ? 1 : 0;
        XRRFreeMonitors(monitors);
        XCloseDisplay(x);
        return bare;
    }

    std::vector<std::string> ownModeNames()
    {
        ::Display* x = XOpenDisplay(server.displayName().c_str());
        XRRScreenResources* resources = XRRGetScreenResources(x, DefaultRootWindow(x));
        std::vector<std::string> names;
        for (int i = 0; i < resources->nmode; ++i) {
            std::string name(resources->modes[i].name, resources->modes[i].nameLength);
            if (name.find("_quarn") != std::string::npos) names.push_back(name);
        }
        XRRFreeScreenResources(resources);
        XCloseDisplay(x);
        return names;
    }

    // Each active display's identifier and bounds, in order.
    static std::vector<std::pair<DisplayId, Rect>> layoutOf(const std::vector<WindowServer::Display>& list)
    {
        std::vector<std::pair<DisplayId, Rect>> layout;
        for (const auto& d : list) layout.emplace_back(d.id, d.bounds);
        return layout;
    }

    static const WindowServer::Display* withWidth(const std::vector<WindowServer::Display>& list, double width)
    {
        auto it = std::find_if(list.begin(), list.end(), [width](const auto& d) { return d.bounds.width == width; });
        return it == list.end() ? nullptr : &*it;
    }

    testing::XorgDummyServer server;
};

TEST_F(X11WindowServerTest, ActiveOutputsInCoordinatesOfThePrimary)
{
    X11WindowServer windowServer(server.displayName());
    auto list = windowServer.activeDisplays();
    ASSERT_EQ(list.size(), 2u);
    auto* primary = withWidth(list, 1920);
    auto* left = withWidth(list, 1440);
    ASSERT_TRUE(primary && left);
    EXPECT_EQ(primary->bounds, (Rect{0, 0, 1920, 1080}));
    EXPECT_TRUE(primary->isMain);
    EXPECT_EQ(left->bounds, (Rect{-1440, 0, 1440, 900}));
    EXPECT_FALSE(left->isMain);
    EXPECT_FALSE(primary->isBuiltIn);
    EXPECT_EQ(primary->vendorNumber, 0u);

    // UUIDs are persistent: another connection names the same outputs alike.
    ASSERT_TRUE(primary->uuid && left->uuid);
    EXPECT_EQ(primary->uuid->size(), 36u);
    EXPECT_NE(*primary->uuid, *left->uuid);
    auto again = X11WindowServer(server.displayName()).activeDisplays();
    EXPECT_EQ(withWidth(again, 1920)->uuid, primary->uuid);

    // A mirror counts as a display of its own; a switched-off output does not.
    ASSERT_TRUE(server.xrandr({"--addmode", "DUMMY2", "q1920x1080"}));
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY2", "--mode", "q1920x1080", "--same-as", "DUMMY0"}));
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY1", "--off"}));
    // Seen once the server's notifications of the changes have arrived.
    ASSERT_TRUE(testing::pollUntil(
        [&] {
            list = windowServer.activeDisplays();
            return list.size() == 2u && list[0].bounds == list[1].bounds;
        },
        kChangeSeconds));
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& d) { return d.isMain; }), 1);
}

TEST_F(X11WindowServerTest, EdidGivesTheVendorAndOwnVirtualDisplaysAreLeftOut)
{
    auto windowServer = std::make_shared<X11WindowServer>(server.displayName());
    auto before = withWidth(windowServer->activeDisplays(), 1440)->uuid;
    // Another EDID on the connector (a monitor swapped) is seen once its notification arrives.
    setEdidVendor("DUMMY1", DisplayLayout::kVirtualDisplayVendorNumber);
    std::vector<WindowServer::Display> list;
    const WindowServer::Display* marked = nullptr;
    ASSERT_TRUE(testing::pollUntil(
        [&] {
            list = windowServer->activeDisplays();
            marked = withWidth(list, 1440);
            return marked && marked->vendorNumber != 0;
        },
        kChangeSeconds));
    EXPECT_EQ(marked->vendorNumber, DisplayLayout::kVirtualDisplayVendorNumber);
    EXPECT_NE(marked->uuid, before);

    auto displays = PhysicalDisplays(windowServer, nullptr).list();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].bounds, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(displays[0].form, DisplayForm::external);
}

TEST_F(X11WindowServerTest, NoServerMeansNoDisplaysAndDoesNotEndTheProcess)
{
    X11WindowServer windowServer(server.displayName());
    EXPECT_EQ(windowServer.activeDisplays().size(), 2u);
    const std::string name = server.displayName();
    server.stop();
    auto afterStop = windowServer.activeDisplays();
    auto again = windowServer.activeDisplays();
    // Tests run side by side: another test's server may take the freed number at once, and then
    // the connection is rightly made to it. Only while the number stays free must there be none.
    ::Display* other = XOpenDisplay(name.c_str());
    if (other) {
        XCloseDisplay(other);
        return;
    }
    EXPECT_TRUE(afterStop.empty());
    EXPECT_TRUE(again.empty());
}

TEST_F(X11WindowServerTest, QueriesBetweenChangesAskTheServerNothing)
{
    testing::X11RequestCounter requests(server.displayName());
    ASSERT_TRUE(requests.ready());
    X11WindowServer windowServer(server.displayName());
    const DisplayId main = windowServer.mainDisplay();
    ASSERT_NE(main, kNoDisplay);
    // What a local mouse move and a touch from the phone ask, many times over.
    auto askEverything = [&] {
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(windowServer.activeDisplays().size(), 2u);
            EXPECT_TRUE(windowServer.bounds(main));
            EXPECT_EQ(windowServer.mainDisplay(), main);
            EXPECT_EQ(windowServer.onlineDisplays().size(), 2u);
            EXPECT_TRUE(windowServer.currentMode(main));
            windowServer.vendorNumber(main);
        }
    };
    ASSERT_TRUE(requests.start());
    askEverything();
    EXPECT_EQ(requests.stop(), 0);

    // A change made through it is read again at the next query.
    ASSERT_TRUE(requests.start());
    ASSERT_TRUE(windowServer.setMode(main, *windowServer.currentMode(main)));
    windowServer.activeDisplays();
    EXPECT_GT(requests.stop(), 0);

    // One made behind its back is seen once its notification has arrived; then all is quiet again.
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY1", "--off"}));
    ASSERT_TRUE(testing::pollUntil([&] { return windowServer.activeDisplays().size() == 1u; }, kChangeSeconds));
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY1", "--mode", "q1440x900", "--left-of", "DUMMY0"}));
    ASSERT_TRUE(testing::pollUntil([&] { return windowServer.activeDisplays().size() == 2u; }, kChangeSeconds));
    ASSERT_TRUE(requests.start());
    askEverything();
    EXPECT_EQ(requests.stop(), 0);
}

class X11VirtualDisplayTest : public X11WindowServerTest {
protected:
    void SetUp() override
    {
        X11WindowServerTest::SetUp();
        before = layoutOf(windowServer->activeDisplays());
        rootBefore = rootSize();
        ASSERT_EQ(rootBefore, (std::pair<unsigned, unsigned>{3360, 1080}));
    }

    void expectLayoutRestored()
    {
        EXPECT_EQ(layoutOf(windowServer->activeDisplays()), before);
        EXPECT_EQ(rootSize(), rootBefore);
        EXPECT_TRUE(ownModeNames().empty());
        EXPECT_EQ(bareMonitors(), 0);
        EXPECT_EQ(crtcsWithPanning(), 0);
    }

    // Whether the pointer, put in the middle of the display, stays there (the X server keeps it
    // on what it takes for displays).
    bool pointerReaches(DisplayId display)
    {
        std::optional<Rect> bounds = windowServer->bounds(display);
        if (!bounds) return false;
        // The window server's origin is the main display's; the root's is the displays' corner.
        double left = 0;
        double top = 0;
        for (const auto& d : windowServer->activeDisplays()) {
            left = std::min(left, d.bounds.x);
            top = std::min(top, d.bounds.y);
        }
        const int x = static_cast<int>(bounds->x - left + bounds->width / 2);
        const int y = static_cast<int>(bounds->y - top + bounds->height / 2);
        ::Display* connection = XOpenDisplay(server.displayName().c_str());
        XWarpPointer(connection, None, DefaultRootWindow(connection), 0, 0, 0, 0, x, y);
        const std::optional<Point> at = rootPointer(connection);
        XCloseDisplay(connection);
        return at == Point{double(x), double(y)};
    }

    // The CRTCs with a panning or tracking area, which the next change of them by another
    // program would meet.
    int crtcsWithPanning()
    {
        ::Display* x = XOpenDisplay(server.displayName().c_str());
        XRRScreenResources* resources = XRRGetScreenResources(x, DefaultRootWindow(x));
        int count = 0;
        for (int i = 0; i < resources->ncrtc; ++i) {
            XRRPanning* panning = XRRGetPanning(x, resources, resources->crtcs[i]);
            if (panning && (panning->width || panning->height || panning->track_width || panning->track_height))
                ++count;
            if (panning) XRRFreePanning(panning);
        }
        XRRFreeScreenResources(resources);
        XCloseDisplay(x);
        return count;
    }

    // Takes every spare output (DUMMY2 to DUMMY15, `expected` of them) for displays that never
    // come online, so that new displays are monitor regions; answers them.
    std::vector<DisplayId> takeEverySpareOutput(std::size_t expected = 14)
    {
        std::vector<DisplayId> taken;
        for (;;) {
            std::optional<DisplayId> spare =
                windowServer->createVirtualDisplay({"Other", 100, 100, 1, 1, 0x4B51, 1, 2});
            EXPECT_TRUE(spare);
            if (!spare) return taken;
            if (*spare & kMonitorDisplayTag) {
                windowServer->destroyVirtualDisplay(*spare);
                break;
            }
            taken.push_back(*spare);
        }
        EXPECT_EQ(taken.size(), expected);
        return taken;
    }

    int rootChildren()
    {
        ::Display* x = XOpenDisplay(server.displayName().c_str());
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
        if (children) XFree(children);
        XCloseDisplay(x);
        return static_cast<int>(count);
    }

    // A new atom: the X server numbers its atoms in the order they are made, so the next probe
    // is exactly one further unless something else made an atom in between.
    Atom probeAtom()
    {
        ::Display* x = XOpenDisplay(server.displayName().c_str());
        const Atom atom = XInternAtom(x, ("QUARN_TEST_PROBE_" + std::to_string(probes++)).c_str(), False);
        XCloseDisplay(x);
        return atom;
    }

    std::shared_ptr<X11WindowServer> windowServer = std::make_shared<X11WindowServer>(server.displayName());
    ConnectionLog log;
    ManualQueue queue;
    VirtualDisplayHost host{queue, log, windowServer, nullptr};
    int probes = 0;
    std::vector<std::pair<DisplayId, Rect>> before;
    std::pair<unsigned, unsigned> rootBefore;
};

TEST_F(X11VirtualDisplayTest, PhoneDisplayIsCreatedPlacedResizedMirroredAndRemoved)
{
    std::optional<DisplayId> id = host.create("Phone", 2556, 1178, false);
    ASSERT_TRUE(id);
    auto list = windowServer->activeDisplays();
    ASSERT_EQ(list.size(), 3u);
    auto phone = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == *id; });
    ASSERT_NE(phone, list.end());
    EXPECT_EQ(phone->vendorNumber, 0x4B51u);
    EXPECT_FALSE(phone->isMain);
    // Its widest HiDPI mode, 1278 x 589 points, as pixels rounded down to even; beside the other
    // displays.
    EXPECT_EQ(phone->bounds, (Rect{1920, 0, 1278, 588}));
    EXPECT_EQ(PhysicalDisplays(windowServer, nullptr).list().size(), 2u);
    EXPECT_EQ(ownModeNames().size(), 3u);

    EXPECT_EQ(host.selectMode(*id, 1039, 2556, 1178), (PixelSize{1038, 478}));
    EXPECT_EQ(windowServer->bounds(*id), (Rect{1920, 0, 1038, 478}));
    EXPECT_EQ(host.selectMode(*id, 0, 2556, 1178), (PixelSize{800, 368}));

    const std::string mainUuid = *withWidth(list, 1920)->uuid;
    host.place(*id, {mainUuid, Edge::right, 0.5});
    EXPECT_EQ(windowServer->bounds(*id), (Rect{1920, 356, 800, 368}));
    // Above the main display: the framebuffer grows upwards, the main display stays the origin.
    host.place(*id, {mainUuid, Edge::top, 0.5});
    EXPECT_EQ(windowServer->bounds(*id), (Rect{560, -368, 800, 368}));
    EXPECT_EQ(windowServer->bounds(windowServer->mainDisplay()), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(rootSize(), (std::pair<unsigned, unsigned>{3360, 1448}));

    ASSERT_TRUE(host.mirrorPhysicalDisplays(*id));
    for (const auto& [display, bounds] : before) {
        EXPECT_EQ(windowServer->mirrorsDisplay(display), *id);
        EXPECT_EQ(windowServer->bounds(display)->x, windowServer->bounds(*id)->x);
    }
    EXPECT_EQ(windowServer->mirrorsDisplay(*id), kNoDisplay);

    host.destroy();
    expectLayoutRestored();
    queue.advance(3);  // the repairs find nothing to do
    expectLayoutRestored();
}

TEST_F(X11VirtualDisplayTest, UnusableSizesFailAndLeaveTheLayout)
{
    const std::pair<std::int64_t, std::int64_t> refused[] = {{0, 0}, {-2556, -1178}, {100000, 100000}, {2556, 70000}};
    for (const auto& [width, height] : refused) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        EXPECT_FALSE(host.create("Phone", width, height, false));
        expectLayoutRestored();
    }
    // An odd size is usable: its modes are made (even, so that no row or column is lost to the
    // encoder), and removed again.
    ASSERT_TRUE(host.create("Phone", 2555, 1177, false));
    EXPECT_EQ(windowServer->bounds(*host.display()), (Rect{1920, 0, 1276, 588}));
    host.destroy();
    expectLayoutRestored();

    // Modes the framebuffer cannot hold beside the others.
    WindowServer::VirtualDisplayDescriptor descriptor;
    descriptor.maxPixelsWide = descriptor.maxPixelsHigh = 100000;
    std::optional<DisplayId> id = windowServer->createVirtualDisplay(descriptor);
    ASSERT_TRUE(id);
    EXPECT_FALSE(windowServer->applyVirtualDisplaySettings(*id, {false, {{32000, 32000, 60}}}));
    EXPECT_FALSE(windowServer->applyVirtualDisplaySettings(*id, {false, {{0, 0, 60}}}));
    EXPECT_FALSE(windowServer->applyVirtualDisplaySettings(*id, {false, {}}));
    windowServer->destroyVirtualDisplay(*id);
    expectLayoutRestored();
}

TEST_F(X11VirtualDisplayTest, ModesRemovedBehindItsBackCostAnErrorNotTheProcess)
{
    std::optional<DisplayId> id = host.create("Phone", 2556, 1178, false);
    ASSERT_TRUE(id);
    ASSERT_EQ(ownModeNames().size(), 3u);
    // Another client switches the display off and takes its modes away.
    ::Display* x = XOpenDisplay(server.displayName().c_str());
    XRRScreenResources* resources = XRRGetScreenResources(x, DefaultRootWindow(x));
    XRROutputInfo* info = XRRGetOutputInfo(x, resources, *id);
    XRRSetCrtcConfig(x, resources, info->crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    for (int i = 0; i < resources->nmode; ++i) {
        if (std::string(resources->modes[i].name, resources->modes[i].nameLength).find("_quarn") == std::string::npos) {
            continue;
        }
        XRRDeleteOutputMode(x, *id, resources->modes[i].id);
        XRRDestroyMode(x, resources->modes[i].id);
    }
    XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);
    XSync(x, False);
    XCloseDisplay(x);
    ASSERT_TRUE(ownModeNames().empty());

    ASSERT_EQ(rootSize().first, 3360u + 1278u);

    host.destroy();
    EXPECT_FALSE(host.display());
    expectLayoutRestored();
    EXPECT_TRUE(host.create("Phone", 2556, 1178, false));
    host.destroy();
    expectLayoutRestored();
}

TEST_F(X11VirtualDisplayTest, WithoutASpareOutputTheDisplayIsAMonitorRegion)
{
    std::vector<DisplayId> taken = takeEverySpareOutput();
    std::optional<DisplayId> id = host.create("Phone", 2556, 1178, false);
    ASSERT_TRUE(id);
    EXPECT_GE(*id, 0x80000000u);
    EXPECT_EQ(bareMonitors(), 1);
    auto list = windowServer->activeDisplays();
    auto phone = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == *id; });
    ASSERT_NE(phone, list.end());
    EXPECT_EQ(phone->vendorNumber, 0x4B51u);
    EXPECT_EQ(phone->bounds, (Rect{1920, 0, 1278, 588}));
    EXPECT_EQ(rootSize(), (std::pair<unsigned, unsigned>{3360 + 1278, 1080}));
    // The user's mouse and the phone's touches can go there, as onto any display.
    EXPECT_TRUE(pointerReaches(*id));
    EXPECT_TRUE(pointerReaches(windowServer->mainDisplay()));

    EXPECT_EQ(host.selectMode(*id, 1039, 2556, 1178), (PixelSize{1038, 478}));
    // Left of the main display lies the 1440 x 900 one: the phone's display goes below it, the
    // nearest place where it covers no display, still beside the main one.
    host.place(*id, {*withWidth(list, 1920)->uuid, Edge::left, 0.5});
    EXPECT_EQ(windowServer->bounds(*id), (Rect{-1038, 900, 1038, 478}));
    EXPECT_TRUE(pointerReaches(*id));
    EXPECT_TRUE(pointerReaches(windowServer->mainDisplay()));
    ASSERT_TRUE(host.mirrorPhysicalDisplays(*id));
    EXPECT_EQ(windowServer->mirrorsDisplay(windowServer->mainDisplay()), *id);

    host.destroy();
    EXPECT_FALSE(windowServer->bounds(*id));
    for (DisplayId other : taken) windowServer->destroyVirtualDisplay(other);
    expectLayoutRestored();
}

// The pointer's way onto a monitor region is a panning area on a CRTC that drives nothing. A tool
// that turns an output on takes the first free CRTC the output can drive and sets that CRTC's
// panning again after: on a CRTC that an output the user may turn on needs, the user's request
// would be refused or their display would pan over the whole screen.
TEST_F(X11VirtualDisplayTest, TheUserTurnsOnAnOutputThatHasOnlyOneCrtcDuringARegionsSession)
{
    // DUMMY15 has shown a picture once: connected and off, with its one CRTC free.
    ASSERT_TRUE(server.xrandr({"--newmode", "q64x64", "0.3", "64", "65", "66", "67", "64", "65", "66", "67"}));
    ASSERT_TRUE(server.xrandr({"--addmode", "DUMMY15", "q64x64"}));
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY15", "--mode", "q64x64", "--pos", "8192x0"}));
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY15", "--off"}));
    ASSERT_TRUE(server.xrandr({}));
    std::vector<DisplayId> taken = takeEverySpareOutput(13);
    std::optional<DisplayId> id = host.create("Phone", 2556, 1178, false);
    ASSERT_TRUE(id);
    ASSERT_TRUE(*id & kMonitorDisplayTag);
    EXPECT_TRUE(pointerReaches(*id));

    EXPECT_TRUE(server.xrandr({"--output", "DUMMY15", "--mode", "q64x64", "--below", "DUMMY0"}));
    ::Display* x = XOpenDisplay(server.displayName().c_str());
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(x, resources, resources->outputs[i]);
        if (std::string(output->name) == "DUMMY15") {
            ASSERT_NE(output->crtc, None);
            XRRPanning* panning = XRRGetPanning(x, resources, output->crtc);
            EXPECT_EQ(panning->width, 0u);
            EXPECT_EQ(panning->height, 0u);
            XRRFreePanning(panning);
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    XCloseDisplay(x);

    EXPECT_TRUE(server.xrandr({"--output", "DUMMY15", "--off"}));
    host.destroy();
    for (DisplayId other : taken) windowServer->destroyVirtualDisplay(other);
    expectLayoutRestored();
}

TEST_F(X11VirtualDisplayTest, EverySessionReusesTheSameOutputOrRegionAndMakesNoAtom)
{
    for (bool regions : {false, true}) {
        SCOPED_TRACE(regions ? "monitor regions" : "spare outputs");
        const std::vector<DisplayId> taken = regions ? takeEverySpareOutput() : std::vector<DisplayId>{};
        // More sessions than the driver has outputs.
        std::optional<DisplayId> first;
        Atom probe = None;
        for (int session = 0; session < 20; ++session) {
            std::optional<DisplayId> id = host.create("Phone", 2556, 1178, false);
            ASSERT_TRUE(id) << "session " << session << ": " << windowServer->virtualDisplayRefusal();
            EXPECT_EQ(bool(*id & kMonitorDisplayTag), regions);
            if (!first) first = id;
            EXPECT_EQ(id, first);
            EXPECT_TRUE(host.selectMode(*id, 0, 2556, 1178));
            host.destroy();
            expectLayoutRestored();
            // From the second session on nothing is named anew.
            if (session == 0) probe = probeAtom();
        }
        EXPECT_EQ(probeAtom(), probe + 1);
        for (DisplayId other : taken) windowServer->destroyVirtualDisplay(other);
    }
}

TEST_F(X11VirtualDisplayTest, DisplaysLeftByARunThatIsOverAreRemovedBeforeAnythingIsListed)
{
    for (bool regions : {false, true}) {
        SCOPED_TRACE(regions ? "monitor region" : "spare output");
        // Displays of a run that goes on are left alone.
        const std::vector<DisplayId> taken = regions ? takeEverySpareOutput() : std::vector<DisplayId>{};
        std::optional<DisplayId> left;
        const int windows = rootChildren();
        {
            // A run that ends without removing its display (killed, crashed): its connection
            // closes with the display on, left of the main display.
            X11WindowServer run(server.displayName());
            left = run.createVirtualDisplay({"Phone", 2556, 1182, 141, 65, 0x4B51, 1, 2});
            ASSERT_TRUE(left);
            ASSERT_TRUE(run.applyVirtualDisplaySettings(*left, {true, {{1278, 589, 60}}}));
            auto configuration = run.beginConfiguration();
            configuration->setOrigin(*left, -1440 - 1278, 0);
            ASSERT_TRUE(configuration->completeForSession());
            ASSERT_EQ(run.activeDisplays().size(), 3u);
            ASSERT_EQ(rootSize().first, 3360u + 1278u);
        }
        // The server lets a closed connection go a moment later, its windows with it.
        ASSERT_TRUE(testing::pollUntil([&] { return rootChildren() == windows; }, kChangeSeconds));
        // Whatever error handler other code of the process set (here Xlib's own, which ends the
        // process), asking after the gone run's window costs an error, not the process.
        XSetErrorHandler(nullptr);
        X11WindowServer next(server.displayName());
        EXPECT_EQ(layoutOf(next.activeDisplays()), before);
        expectLayoutRestored();
        // The next display is made where the left one was.
        std::optional<DisplayId> reused = next.createVirtualDisplay({"Phone", 2556, 1182, 141, 65, 0x4B51, 1, 2});
        EXPECT_EQ(reused, left);
        if (reused) next.destroyVirtualDisplay(*reused);
        for (DisplayId other : taken) windowServer->destroyVirtualDisplay(other);
    }
}

}  // namespace
}  // namespace quarn::linux_desktop
