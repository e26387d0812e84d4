/*
 * Exercises a VirtualDisplayHost on a simulated window server: creating a phone-shaped display,
 * choosing its mode, placing it, mirroring onto it, removing it, and repairing physical displays
 * left in a bad state. Each test begins with one 1440 x 900 main display and reads results back
 * from the server's bounds, modes, mirror links and transaction counts. Layout changes go through
 * transactions that end completed or cancelled. Delayed repairs sit on a manual queue and run only
 * as a test advances it; logged lines are drained from a recorder.
 */
#include "display/VirtualDisplayHost.hpp"
#include "base/ManualQueue.hpp"
#include "model/PhysicalDisplays.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/ConnectionLogRecorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn {
namespace {

using Mode = WindowServer::DisplayMode;

// width x height points backed by `scale` pixels per point.
Mode mode(int width, int height, int scale = 1, bool isDefault = false, bool usable = true)
{
    // The values fill DisplayMode by position, so they must follow the order of its fields.
    // mode(1440, 900, 2) is 1440 x 900 points over 2880 x 1800 pixels; only a scale of 2 is
    // flagged as HiDPI.
    return {0, width, height, width * scale, height * scale, 60, scale == 2, isDefault, usable};
}

struct Size {
    int width;
    int height;
    friend bool operator==(const Size&, const Size&) = default;
};

class VirtualDisplayHostTest : public ::testing::Test {
protected:
    VirtualDisplayHostTest()
    {
        main = windowServer().addDisplay({"MAIN", {0, 0, 1440, 900}, true, 0x610},
                                         {mode(1440, 900, 2, true), mode(1024, 640, 2), mode(1440, 900)});
    }

    // Runs after each test body while the members still exist, so the check covers every test of
    // the fixture.
    ~VirtualDisplayHostTest() override
    {
        // Every transaction in which nothing changed was cancelled, never completed.
        EXPECT_EQ(windowServer().transactionCounts().emptyCompletions, 0);
    }

    sim::SimWindowServer& windowServer() { return *sim.windowServer; }

    // The modes of the display that are backed by twice their points, as sizes in points.
    std::vector<Size> hiDPIModes(DisplayId id)
    {
        std::vector<Size> sizes;
        for (const Mode& m : windowServer().modes(id)) {
            if (m.isHiDPI) sizes.push_back({m.width, m.height});
        }
        return sizes;
    }

    // Taking empties the recorder, so each call sees only the lines logged since the one before.
    std::vector<std::string> takeLines() { return log.take(); }

    testing::ConnectionLogRecorder log;
    ManualQueue queue;
    sim::SimPlatform sim;
    // Built from the members above, so it must be declared after them; it is then destroyed before
    // them too.
    VirtualDisplayHost host{queue, log, sim.windowServer, sim.powerSources};
    DisplayId main = 0;
};

TEST_F(VirtualDisplayHostTest, CreateOffersPhoneShapedHiDPIModesUnderOurIdentity)
{
    struct Case {
        std::int64_t pixelWidth, pixelHeight;
        bool notebook;
        std::vector<Size> modes;
        std::uint32_t maxWide, maxHigh, serial;
    };
    // Widths are half the phone's pixels, 800 and the mean of both; a notebook has 1280 and 1024
    // in place of the mean. Heights follow the phone's shape, rounded: 1039 x 1178 / 2556 = 478.9,
    // so 479. The limit on width is twice the widest mode, 2 x 1280 = 2560 for the notebook, and
    // the one on height ceil(2560 x 1178 / 2556) + 4 = 1184.
    const Case cases[] = {
        {2556, 1178, false, {{1278, 589}, {1039, 479}, {800, 369}}, 2556, 1182, 2},
        {2556, 1178, true, {{1280, 590}, {1278, 589}, {1024, 472}, {800, 369}}, 2560, 1184, 3},
        // half = 800 and (800 + 800) / 2 = 800 merge into one mode.
        {1600, 738, false, {{800, 369}}, 1600, 742, 2},
        // A narrow phone: half is below 800, the widths still come widest first.
        {1178, 2556, false, {{800, 1736}, {694, 1506}, {589, 1278}}, 1600, 3476, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixelWidth) + (c.notebook ? " notebook" : ""));
        std::optional<DisplayId> id = host.create("Phone", c.pixelWidth, c.pixelHeight, c.notebook);
        ASSERT_TRUE(id);
        EXPECT_EQ(host.display(), id);
        EXPECT_EQ(hiDPIModes(*id), c.modes);
        // The display starts in its widest mode, to the right of the main display.
        EXPECT_EQ(windowServer().bounds(*id), (Rect{1440, 0, double(c.modes[0].width), double(c.modes[0].height)}));
        EXPECT_EQ(windowServer().vendorNumber(*id), 0x4B51u);

        auto descriptor = windowServer().virtualDisplayRequests().back();
        EXPECT_EQ(descriptor.name, "Phone");
        EXPECT_EQ(descriptor.maxPixelsWide, c.maxWide);
        EXPECT_EQ(descriptor.maxPixelsHigh, c.maxHigh);
        // The physical size assumes 460 pixels per inch, at 25.4 mm per inch.
        EXPECT_NEAR(descriptor.widthMillimetres, c.pixelWidth / 460.0 * 25.4, 1e-9);
        EXPECT_NEAR(descriptor.heightMillimetres, c.pixelHeight / 460.0 * 25.4, 1e-9);
        EXPECT_EQ(descriptor.vendorNumber, 0x4B51u);
        EXPECT_EQ(descriptor.productNumber, 1u);
        // The serial number tells the two sets of modes apart: 2 normally, 3 for a notebook.
        EXPECT_EQ(descriptor.serialNumber, c.serial);
    }
    EXPECT_NEAR(windowServer().virtualDisplayRequests()[0].widthMillimetres, 141.14, 0.005);
    EXPECT_NEAR(windowServer().virtualDisplayRequests()[0].heightMillimetres, 65.05, 0.005);

    // Each create removed the display before it: only the last one is online, and the
    // arrangement of physical displays never shows it.
    EXPECT_EQ(host.onlineDisplays(), (std::vector<DisplayId>{main, *host.display()}));
    ASSERT_EQ(PhysicalDisplays(sim.windowServer, sim.powerSources).list().size(), 1u);
}

TEST_F(VirtualDisplayHostTest, CreateGivesNothingForSizesItCannotUseAndSaysWhy)
{
    constexpr std::int64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::int64_t pixelWidth, pixelHeight;
        bool asksWindowServer;
    };
    // Height 2684354557 gives ceil(4294967291.2) + 4 = 2^32, one too many; one less gives
    // ceil(4294967289.6) + 4 = 4294967294, which fits. For 2000000 x 1 the mode 800 points wide
    // would be 0.0004 points high, which rounds to 0.
    const Case cases[] = {
        {0, 1178, false},
        {2556, 0, false},
        {-2556, 1178, false},
        {2556, -1178, false},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), false},
        // The widest limit just past 32 bits, and the highest one (ceil(1600 * h / 1000) + 4).
        {kMax32 + 1, 2, false},
        {1000, 2684354557, false},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), false},
        // Within 32 bits, but modes the window server refuses: too large, or 0 points high.
        {kMax32, 2, true},
        {1000, 2684354556, true},
        {2000000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixelWidth) + " x " + std::to_string(c.pixelHeight));
        // A bad size must be caught before the window server is asked; a size that the server
        // refuses must add exactly one request.
        const auto asked = windowServer().virtualDisplayRequests().size();
        EXPECT_FALSE(host.create("Phone", c.pixelWidth, c.pixelHeight, false));
        EXPECT_FALSE(host.display());
        EXPECT_EQ(host.failure(), c.asksWindowServer ? VirtualDisplayHost::Failure::modesRefused
                                                     : VirtualDisplayHost::Failure::badSize);
        EXPECT_EQ(windowServer().virtualDisplayRequests().size(), asked + (c.asksWindowServer ? 1 : 0));
        if (c.asksWindowServer) {
            EXPECT_LE(windowServer().virtualDisplayRequests().back().maxPixelsWide, kMax32);
            EXPECT_LE(windowServer().virtualDisplayRequests().back().maxPixelsHigh, kMax32);
        }
        EXPECT_EQ(host.onlineDisplays(), std::vector<DisplayId>{main});
        // What the window server refused is said, with its reason.
        const std::vector<std::string> said = takeLines();
        // A bad size is reported through failure() alone and logs nothing.
        EXPECT_EQ(said.size(), c.asksWindowServer ? 1u : 0u);
        if (c.asksWindowServer && !said.empty()) {
            EXPECT_EQ(said[0], "仮想ディスプレイを作れませんでした：the display's settings do not fit it");
        }
    }

    windowServer().setRefusesVirtualDisplays(true);
    EXPECT_FALSE(host.create("Phone", 2556, 1178, false));
    // A usable size that the server turns down gives noRoom, so a caller can tell it from
    // modesRefused.
    EXPECT_EQ(host.failure(), VirtualDisplayHost::Failure::noRoom);
    EXPECT_EQ(host.onlineDisplays(), std::vector<DisplayId>{main});
    EXPECT_EQ(takeLines(),
              (std::vector<std::string>{
                  "仮想ディスプレイを作れませんでした：the simulated window server refuses virtual displays"}));

    windowServer().setRefusesVirtualDisplays(false);
    EXPECT_TRUE(host.create("Phone", 2556, 1178, false));
    // A successful create clears the failure of the one before.
    EXPECT_EQ(host.failure(), std::nullopt);
}

TEST_F(VirtualDisplayHostTest, SelectModeSetsTheNearestWidthAndAnswersItsCaptureSize)
{
    DisplayId id = *host.create("Phone", 2556, 1178, false);
    struct Case {
        std::int64_t target;
        Size points;
        PixelSize capture;
    };
    // 919 is 119 away from 800 and 120 from 1039, while 920 is 120 and 119 away, so the choice
    // flips between them. Targets beyond either end take the outermost mode. For the smallest
    // 64-bit target a plain 800 - target would overflow.
    const Case cases[] = {
        {0, {800, 369}, {1600, 738}},
        {1039, {1039, 479}, {2078, 958}},
        {1278, {1278, 589}, {2556, 1178}},
        {100000, {1278, 589}, {2556, 1178}},
        {919, {800, 369}, {1600, 738}},
        {920, {1039, 479}, {2078, 958}},
        {std::numeric_limits<std::int64_t>::min(), {800, 369}, {1600, 738}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The capture size is in pixels, twice the mode's points, as long as the phone is at least
        // that wide.
        EXPECT_EQ(host.selectMode(id, c.target, 2556, 1178), c.capture);
        auto bounds = windowServer().bounds(id);
        ASSERT_TRUE(bounds);
        EXPECT_EQ((Size{int(bounds->width), int(bounds->height)}), c.points);
        EXPECT_TRUE(windowServer().currentMode(id)->isHiDPI);
    }

    // A phone narrower than the mode's pixels: scaled down to the phone's width, made even.
    EXPECT_EQ(host.selectMode(id, 1278, 2000, 921), (PixelSize{2000, 920}));
    // No mode of a square phone's shape, a bad size, a display that is gone: nothing, unchanged.
    EXPECT_FALSE(host.selectMode(id, 800, 1000, 1000));
    EXPECT_FALSE(host.selectMode(id, 800, 2556, 0));
    EXPECT_FALSE(host.selectMode(id, 800, -2556, -1178));
    EXPECT_FALSE(host.selectMode(999, 800, 2556, 1178));
    // Still the mode set by the call with 1278: the refused calls, which asked for 800, changed
    // nothing.
    EXPECT_EQ(windowServer().bounds(id)->width, 1278);
}

TEST_F(VirtualDisplayHostTest, PlaceSetsTheDisplayFlushAgainstTheEdgeCentredAlongIt)
{
    DisplayId id = *host.create("Phone", 2556, 1178, false);
    struct Case {
        Edge edge;
        double along;
        Point origin;
    };
    // `along` says where on the edge the display's centre goes, from 0 to 1. At the bottom, 0.5
    // gives x = 720 - 1278 / 2 = 81 and 1 gives 1440 - 639 = 801, so the display may stick out
    // past the corner. Left and top lie before the origin by the display's own width or height.
    const Case cases[] = {
        {Edge::right, 0.5, {1440, 155}},  // 450 - 294.5, truncated toward zero
        {Edge::left, 0.5, {-1278, 155}}, {Edge::top, 0.5, {81, -589}},
        {Edge::bottom, 0.5, {81, 900}},  {Edge::right, 0, {1440, -294}},  // -294.5 truncated toward zero
        {Edge::bottom, 1, {801, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.edge)) + " " + std::to_string(c.along));
        host.place(id, {"MAIN", c.edge, c.along});
        EXPECT_EQ(windowServer().bounds(id), (Rect{c.origin.x, c.origin.y, 1278, 589}));
        EXPECT_EQ(windowServer().bounds(main), (Rect{0, 0, 1440, 900}));
    }

    // An origin outside 32 bits (or none at all) moves nothing; the transaction is cancelled.
    const auto before = windowServer().transactionCounts();
    // 1e10 x 900 does not fit a 32-bit coordinate and NaN has no integer value. Converting either
    // would be undefined behaviour, so the range has to be checked first.
    for (double along : {1e10, -1e10, std::nan("")}) host.place(id, {"MAIN", Edge::right, along});
    EXPECT_EQ(windowServer().transactionCounts().cancelled, before.cancelled + 3);
    EXPECT_EQ(windowServer().transactionCounts().completed, before.completed);
    // 801 is where the last case above left it.
    EXPECT_EQ(windowServer().bounds(id)->x, 801);
}

TEST_F(VirtualDisplayHostTest, PlaceBesideAnotherDisplayOrTheMainOne)
{
    DisplayId side = windowServer().addDisplay({"SIDE", {1440, -100, 1920, 1080}, false, 0x10AC});
    DisplayId id = *host.create("Phone", 2556, 1178, false);
    host.place(id, {"SIDE", Edge::right, 0.5});
    // x = 1440 + 1920 = 3360; y = -100 + 540 - 294.5 = 145.5, truncated to 145.
    EXPECT_EQ(windowServer().bounds(id), (Rect{3360, 145, 1278, 589}));
    // A placement whose display is gone falls back to the main display.
    windowServer().removeDisplay(side);
    host.place(id, {"SIDE", Edge::left, 0.5});
    EXPECT_EQ(windowServer().bounds(id), (Rect{-1278, 155, 1278, 589}));
}

TEST_F(VirtualDisplayHostTest, NotebookMirrorsThePhysicalDisplaysUntilDestroyed)
{
    DisplayId second = windowServer().addDisplay({"SECOND", {1440, 0, 1920, 1080}, false, 0x10AC});
    DisplayId third = windowServer().addDisplay({"THIRD", {3360, 0, 1920, 1080}, false, 0x10AC});
    {
        auto configuration = windowServer().beginConfiguration();
        // A mirror that exists before the host makes its own, to see how the two combine.
        configuration->mirror(third, second);
        ASSERT_TRUE(configuration->completeForSession());
    }
    DisplayId id = *host.create("Phone", 2556, 1178, true);
    ASSERT_TRUE(host.selectMode(id, 1280, 2556, 1178));
    ASSERT_TRUE(host.mirrorPhysicalDisplays(id));
    EXPECT_EQ(host.mirroredOnto(), id);
    EXPECT_EQ(windowServer().mirrorsDisplay(main), id);
    EXPECT_EQ(windowServer().mirrorsDisplay(second), id);
    // It mirrored the second display and stays in that display's mirror set.
    EXPECT_EQ(windowServer().mirrorsDisplay(third), id);
    EXPECT_EQ(windowServer().mirrorsDisplay(id), kNoDisplay);
    // Mirroring keeps the main display's bounds, while the second display moves from x = 1440 to
    // the origin, which destroy has to undo.
    EXPECT_EQ(windowServer().bounds(main), (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(windowServer().bounds(second)->x, 0);

    host.destroy();
    EXPECT_FALSE(host.mirroredOnto());
    EXPECT_FALSE(host.display());
    // The third display is freed as well and does not go back to mirroring the second.
    for (DisplayId d : {main, second, third}) EXPECT_EQ(windowServer().mirrorsDisplay(d), kNoDisplay);
    // Each went back to where it was before it mirrored.
    EXPECT_EQ(windowServer().bounds(main), (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(windowServer().bounds(second), (Rect{1440, 0, 1920, 1080}));
    EXPECT_EQ(windowServer().bounds(third), (Rect{3360, 0, 1920, 1080}));
    EXPECT_EQ(host.onlineDisplays(), (std::vector<DisplayId>{main, second, third}));

    // Unmirroring a second time begins no transaction at all.
    const auto counts = windowServer().transactionCounts();
    host.destroy();
    EXPECT_EQ(windowServer().transactionCounts().completed + windowServer().transactionCounts().cancelled,
              counts.completed + counts.cancelled);
}

TEST_F(VirtualDisplayHostTest, MirroringNeedsSomethingToMirrorAndATransaction)
{
    DisplayId id = *host.create("Phone", 2556, 1178, true);
    {
        auto configuration = windowServer().beginConfiguration();
        // The test sets up this mirror itself, so it does not count as the host's own and
        // mirroredOnto stays empty.
        configuration->mirror(main, id);
        ASSERT_TRUE(configuration->completeForSession());
    }
    // The only other display mirrors already: nothing to do, the transaction is cancelled.
    EXPECT_FALSE(host.mirrorPhysicalDisplays(id));
    EXPECT_FALSE(host.mirroredOnto());
    // With transactions switched off, the host must report failure and still keep mirroredOnto
    // empty.
    windowServer().setConfigurationsAllowed(false);
    EXPECT_FALSE(host.mirrorPhysicalDisplays(main));
    EXPECT_FALSE(host.mirroredOnto());
}

TEST_F(VirtualDisplayHostTest, DestroyRepairsThePhysicalDisplaysAfterPointEightAndTwoPointFiveSeconds)
{
    // Left at 320 x 200 by an earlier run; the application's own display of that size stays.
    DisplayId small = windowServer().addDisplay({"SMALL", {1440, 0, 320, 200}, false, 0x10AC},
                                                {mode(1920, 1080, 1, true), mode(2560, 1440), mode(320, 200)});
    DisplayId own = windowServer().addDisplay({"OWN", {1760, 0, 320, 200}, false, 0x4B51},
                                              {mode(1920, 1080, 1, true), mode(320, 200)});

    host.destroy();  // no display: the repairs are scheduled all the same
    // The delay is tested from both sides: nothing at 0.79 s, the repair at 0.8 s.
    queue.advance(0.79);
    EXPECT_EQ(windowServer().bounds(small)->width, 320);
    queue.advance(0.01);
    EXPECT_EQ(windowServer().bounds(small)->width, 1920);
    // Just as small, but 0x4B51 is the vendor number the host gives its own displays, so this one
    // is left alone.
    EXPECT_EQ(windowServer().bounds(own)->width, 320);
    EXPECT_EQ(takeLines(), std::vector<std::string>{"画面 " + std::to_string(small) +
                                                    " の大きさが 320×200 になっていたので、1920×1080 に戻しました"});

    // Mode 2 is 320 x 200: the display is made small again for the second repair to find. Both
    // delays run from destroy, so 0.8 + 1.69 = 2.49 s is still too early and 2.5 s is not.
    ASSERT_TRUE(windowServer().setMode(small, windowServer().modes(small)[2]));
    queue.advance(1.69);
    EXPECT_EQ(windowServer().bounds(small)->width, 320);
    queue.advance(0.01);
    EXPECT_EQ(windowServer().bounds(small)->width, 1920);
    EXPECT_EQ(takeLines().size(), 1u);
    EXPECT_EQ(windowServer().bounds(main), (Rect{0, 0, 1440, 900}));

    queue.advance(60);
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(VirtualDisplayHostTest, RepairChoosesANormalMode)
{
    struct Case {
        const char* name;
        std::vector<Mode> modes;  // the display starts in the last one
        std::optional<Size> repaired;
    };
    // A display is small below 640 points wide or 400 high: 800 x 300, 700 x 399 and 639 x 400 are
    // repaired, 640 x 400 is not. A usable default at least 640 wide comes first, then the widest
    // HiDPI mode, then the widest other one. So in the third case 1512 x 982 beats the plain 2560
    // x 1440 and, being listed first, the equally wide 1512 x 900.
    const Case cases[] = {
        {"default flag wins", {mode(1280, 800), mode(1920, 1080, 1, true), mode(800, 300)}, Size{1920, 1080}},
        {"default must be usable and 640 wide",
         {mode(639, 480, 1, true), mode(2560, 1440, 1, true, false), mode(1280, 800), mode(320, 200)},
         Size{1280, 800}},
        {"widest HiDPI, first on ties",
         {mode(2560, 1440), mode(1280, 800, 2), mode(1512, 982, 2), mode(1512, 900, 2), mode(700, 399)},
         Size{1512, 982}},
        {"widest, first on ties", {mode(1024, 768), mode(1280, 800), mode(1280, 720), mode(639, 400)}, Size{1280, 800}},
        {"nothing usable", {mode(639, 480), mode(2560, 1440, 1, false, false), mode(320, 200)}, std::nullopt},
        {"not small", {mode(1920, 1080, 1, true), mode(640, 400)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mode& last = c.modes.back();
        DisplayId d =
            windowServer().addDisplay({"D", {1440, 0, double(last.width), double(last.height)}, false, 1}, c.modes);
        // With no display to unmirror from, the size repair still runs.
        host.repairPhysicalDisplays(std::nullopt, std::nullopt);
        auto bounds = *windowServer().bounds(d);
        // Without a suitable mode the display keeps the size it started in.
        EXPECT_EQ((Size{int(bounds.width), int(bounds.height)}), c.repaired.value_or(Size{last.width, last.height}));
        EXPECT_EQ(takeLines().size(), c.repaired ? 1u : 0u);
        // Removed so that the next case has just its own display to repair.
        windowServer().removeDisplay(d);
    }
}

TEST_F(VirtualDisplayHostTest, RepairUnmirrorsOnlyFromTheGivenDisplay)
{
    DisplayId id = *host.create("Phone", 2556, 1178, false);
    DisplayId second = windowServer().addDisplay({"SECOND", {1440, 0, 1920, 1080}, false, 0x10AC});
    DisplayId third = windowServer().addDisplay({"THIRD", {3360, 0, 1920, 1080}, false, 0x10AC});
    {
        auto configuration = windowServer().beginConfiguration();
        // One mirror leads to the virtual display, the other joins two physical ones; only the
        // first is the host's to undo.
        configuration->mirror(main, id);
        configuration->mirror(third, second);
        ASSERT_TRUE(configuration->completeForSession());
    }
    // Without a display to unmirror from, nothing is wrong: the transaction is cancelled.
    host.repairPhysicalDisplays(std::nullopt, std::nullopt);
    // kNoDisplay is also what mirrorsDisplay answers for a display that mirrors nothing, so it
    // must not be matched like a real id.
    host.repairPhysicalDisplays(std::nullopt, kNoDisplay);
    EXPECT_EQ(windowServer().mirrorsDisplay(main), id);
    EXPECT_TRUE(takeLines().empty());

    host.repairPhysicalDisplays(id, id);
    EXPECT_EQ(windowServer().mirrorsDisplay(main), kNoDisplay);
    EXPECT_EQ(windowServer().mirrorsDisplay(third), second);
    EXPECT_EQ(takeLines(), std::vector<std::string>{"画面 " + std::to_string(main) +
                                                    " が仮想ディスプレイの写しになっていたので解きました"});
}

TEST_F(VirtualDisplayHostTest, RepairWithoutPhysicalDisplaysOrTransactionsDoesNothing)
{
    windowServer().addDisplay({"SMALL", {1440, 0, 320, 200}, false, 1}, {mode(1920, 1080, 1, true), mode(320, 200)});
    // The 320 x 200 display has a usable default of 1920 x 1080, so it would be repaired if a
    // transaction could be had. No line may claim a repair that did not happen.
    windowServer().setConfigurationsAllowed(false);
    host.repairPhysicalDisplays(std::nullopt, std::nullopt);
    EXPECT_TRUE(takeLines().empty());

    // Without a window server the host must still answer: the repair does nothing, no displays are
    // listed and create gives nothing.
    VirtualDisplayHost bare{queue, log, nullptr, nullptr};
    bare.repairPhysicalDisplays(std::nullopt, std::nullopt);
    EXPECT_TRUE(bare.onlineDisplays().empty());
    EXPECT_FALSE(bare.create("Phone", 2556, 1178, false));
}

}  // namespace
}  // namespace quarn
