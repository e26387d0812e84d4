#include "platform/linux/X11ScreenCapture.hpp"
#include "base/Clock.hpp"
#include "base/ThreadQueue.hpp"
#include "platform/linux/X11RootPointer.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace quarn::linux_desktop {
namespace {

// Long enough for a frame of a changed screen to arrive on a loaded machine; a wrong frame
// would come within a few frame intervals.
constexpr double kFrameWaitSeconds = 10;

// Root window layout: DUMMY0 640 x 480 at the origin, DUMMY1 400 x 300 to its right.
constexpr int kRightX = 640;
constexpr int kRightWidth = 400;
constexpr int kRightHeight = 300;

// Video-range luma of full-range RGB colours (BT.601).
constexpr int kRedLuma = 82;
constexpr int kBlueLuma = 41;
constexpr int kGreenLuma = 145;
constexpr int kGreyLuma = 126;  // RGB 128, 128, 128

// The frames a stream delivered, for the test thread to wait on.
class Frames {
public:
    void add(const CapturedFrame& frame)
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(frame);
        arrived_.notify_all();
    }

    // Waits until more than `count` frames arrived or the time is up; the number arrived.
    std::size_t waitForMoreThan(std::size_t count, double seconds)
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return frames_.size() > count; });
        return frames_.size();
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }

    CapturedFrame at(std::size_t index)
    {
        std::lock_guard lock(mutex_);
        return frames_.at(index);
    }

    std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

    CapturedFrame last()
    {
        std::lock_guard lock(mutex_);
        return frames_.back();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<CapturedFrame> frames_;
};

int lumaAt(const PixelBuffer& buffer, int x, int y)
{
    return buffer.luma()[static_cast<std::size_t>(y) * buffer.lumaStride() + static_cast<std::size_t>(x)];
}

class X11ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.log();
        ASSERT_TRUE(server.useMainDisplay(testing::XorgDummyServer::k640x480));
        ASSERT_TRUE(server.showMode("DUMMY1",
                                    {"q400x300", {"9.0", "400", "416", "456", "512", "300", "301", "304", "312"}},
                                    {"--pos", "640x0"}));
        x = XOpenDisplay(server.displayName().c_str());
        ASSERT_TRUE(x);
        gc = XCreateGC(x, DefaultRootWindow(x), 0, nullptr);
        fill(0, 0, 640 + kRightWidth, 480, 0x00FF00);
        right = outputNamed("DUMMY1");
        ASSERT_NE(right, 0u);
    }

    void TearDown() override
    {
        stop();
        if (x) {
            XFreeGC(x, gc);
            XCloseDisplay(x);
        }
    }

    std::uint32_t outputNamed(const std::string& name)
    {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
        std::uint32_t found = 0;
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(x, resources, resources->outputs[i]);
            if (std::string(info->name, static_cast<std::size_t>(info->nameLen)) == name) {
                found = static_cast<std::uint32_t>(resources->outputs[i]);
            }
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
        return found;
    }

    // Fills a rectangle of the root window with an RGB colour.
    void fill(int left, int top, int width, int height, unsigned long rgb)
    {
        XSetForeground(x, gc, rgb);
        XFillRectangle(x, DefaultRootWindow(x), gc, left, top, static_cast<unsigned>(width),
                       static_cast<unsigned>(height));
        XSync(x, False);
    }

    // Stops the stream and waits for the frames it queued.
    void stop()
    {
        if (stream) stream->stopCapture();
        queue->drain();
    }

    void start(std::uint32_t output, int width, int height, bool showsCursor = false)
    {
        CaptureConfiguration configuration;
        configuration.width = width;
        configuration.height = height;
        configuration.showsCursor = showsCursor;
        stream = capture.makeStream(output, configuration);
        stream->addOutput(queue, [this](const CapturedFrame& frame) { frames.add(frame); });
        stream->startCapture();
    }

    testing::XorgDummyServer server;
    ::Display* x = nullptr;
    GC gc{};
    std::uint32_t right = 0;
    X11ScreenCapture capture{server.displayName()};
    std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>("capture-test");
    Frames frames;
    std::shared_ptr<CaptureStream> stream;
};

TEST_F(X11ScreenCaptureTest, FramesShowTheDisplaysRectangleAtTheConfiguredSize)
{
    auto displays = capture.shareableDisplays();
    EXPECT_EQ(displays.size(), 2u);
    EXPECT_NE(std::find(displays.begin(), displays.end(), right), displays.end());

    fill(kRightX, 0, kRightWidth / 2, kRightHeight, 0xFF0000);
    fill(kRightX + kRightWidth / 2, 0, kRightWidth / 2, kRightHeight, 0x0000FF);
    struct Case {
        int width, height;
    };
    for (Case size : {Case{kRightWidth, kRightHeight}, Case{kRightWidth / 2, kRightHeight / 2}}) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        frames.clear();
        double before = Clock::system().uptime();
        start(right, size.width, size.height);
        ASSERT_GE(frames.waitForMoreThan(0, kFrameWaitSeconds), 1u);
        CapturedFrame frame = frames.at(0);
        EXPECT_EQ(frame.status, CaptureFrameStatus::complete);
        EXPECT_GE(frame.presentationTime, before);
        EXPECT_LE(frame.presentationTime, Clock::system().uptime());
        const PixelBuffer& buffer = *frame.pixelBuffer;
        ASSERT_EQ(buffer.width(), size.width);
        ASSERT_EQ(buffer.height(), size.height);
        // Left half red, right half blue, and none of the green around it.
        for (int y : {1, size.height / 2, size.height - 2}) {
            EXPECT_NEAR(lumaAt(buffer, 1, y), kRedLuma, 3);
            EXPECT_NEAR(lumaAt(buffer, size.width / 2 - 2, y), kRedLuma, 3);
            EXPECT_NEAR(lumaAt(buffer, size.width / 2 + 1, y), kBlueLuma, 3);
            EXPECT_NEAR(lumaAt(buffer, size.width - 2, y), kBlueLuma, 3);
        }
        stop();
    }
}

TEST_F(X11ScreenCaptureTest, OnlyAChangeOrARefreshOnTheDisplayMakesAFrame)
{
    start(right, kRightWidth, kRightHeight);
    ASSERT_EQ(frames.waitForMoreThan(0, kFrameWaitSeconds), 1u);
    EXPECT_NEAR(lumaAt(*frames.at(0).pixelBuffer, 10, 10), kGreenLuma, 3);

    // A change beside the display, then one on it: the next frame shows the second (a frame for
    // the first would have come before it).
    fill(0, 0, 100, 100, 0xFF0000);
    fill(kRightX, 0, 50, 50, 0x0000FF);
    ASSERT_GE(frames.waitForMoreThan(1, kFrameWaitSeconds), 2u);
    const PixelBuffer& changed = *frames.at(1).pixelBuffer;
    EXPECT_NEAR(lumaAt(changed, 10, 10), kBlueLuma, 3);
    EXPECT_NEAR(lumaAt(changed, 100, 100), kGreenLuma, 3);

    // Only changed rows are grabbed: the frames after it still show the first change, with
    // every other frame let go so that buffers are used again.
    for (int i = 0; i < 6; ++i) {
        const std::size_t before = frames.count();
        const int top = 60 + 30 * i;
        fill(kRightX + 200, top, 20, 10, 0xFF0000);
        ASSERT_GT(frames.waitForMoreThan(before, kFrameWaitSeconds), before);
        const CapturedFrame later = frames.last();
        EXPECT_NEAR(lumaAt(*later.pixelBuffer, 10, 10), kBlueLuma, 3) << i;
        EXPECT_NEAR(lumaAt(*later.pixelBuffer, 210, top + 5), kRedLuma, 3) << i;
        EXPECT_NEAR(lumaAt(*later.pixelBuffer, 210, 60 + 5), kRedLuma, 3) << i;
        EXPECT_NEAR(lumaAt(*later.pixelBuffer, 100, 100), kGreenLuma, 3) << i;
        if (i % 2 == 0) frames.clear();
    }

    // Asked for (the phone lost its picture), the whole picture comes again, nothing changed.
    const std::size_t before = frames.count();
    stream->refreshFrame();
    ASSERT_GT(frames.waitForMoreThan(before, kFrameWaitSeconds), before);
    const CapturedFrame again = frames.last();
    EXPECT_NEAR(lumaAt(*again.pixelBuffer, 10, 10), kBlueLuma, 3);
    EXPECT_NEAR(lumaAt(*again.pixelBuffer, 210, 60 + 5), kRedLuma, 3);
    EXPECT_NEAR(lumaAt(*again.pixelBuffer, 100, 100), kGreenLuma, 3);
}

// How many pixels around (x, y) stand out of a grey picture: a cursor's.
int cursorPixelsAround(const PixelBuffer& buffer, int x, int y)
{
    int differing = 0;
    for (int row = std::max(0, y - 20); row < std::min(buffer.height(), y + 20); ++row) {
        for (int column = std::max(0, x - 20); column < std::min(buffer.width(), x + 20); ++column) {
            differing += std::abs(lumaAt(buffer, column, row) - kGreyLuma) > 20;
        }
    }
    return differing;
}

TEST_F(X11ScreenCaptureTest, CursorIsDrawnInAndFollowsMovesAndWarps)
{
    fill(kRightX, 0, kRightWidth, kRightHeight, 0x808080);
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 100, 100);  // on DUMMY0
    XSync(x, False);
    start(right, kRightWidth, kRightHeight, true);
    ASSERT_EQ(frames.waitForMoreThan(0, kFrameWaitSeconds), 1u);
    EXPECT_EQ(cursorPixelsAround(*frames.at(0).pixelBuffer, 200, 150), 0);

    // Moved as a mouse moves it (the server tells of that), onto the display.
    XTestFakeMotionEvent(x, -1, kRightX + 200, 150, CurrentTime);
    XSync(x, False);
    ASSERT_GE(frames.waitForMoreThan(1, kFrameWaitSeconds), 2u);
    EXPECT_GT(cursorPixelsAround(*frames.at(1).pixelBuffer, 200, 150), 10) << "no cursor around the pointer";
    EXPECT_NEAR(lumaAt(*frames.at(1).pixelBuffer, 20, 20), kGreyLuma, 3);

    // Warped (no event tells of that) while over the display: seen all the same, and gone from
    // where it was.
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, kRightX + 100, 250);
    XSync(x, False);
    ASSERT_GE(frames.waitForMoreThan(2, kFrameWaitSeconds), 3u);
    EXPECT_GT(cursorPixelsAround(*frames.at(2).pixelBuffer, 100, 250), 10);
    EXPECT_EQ(cursorPixelsAround(*frames.at(2).pixelBuffer, 200, 150), 0);

    // Off the display: a frame without it.
    XTestFakeMotionEvent(x, -1, 300, 300, CurrentTime);
    XSync(x, False);
    ASSERT_GE(frames.waitForMoreThan(3, kFrameWaitSeconds), 4u);
    EXPECT_EQ(cursorPixelsAround(*frames.at(3).pixelBuffer, 100, 250), 0);
}

// Only a mouse's relative moves meet the barriers around the display, which hold the pointer
// until the stream lets it through: pushed from the display beside it, the pointer must pass
// onto the display (and back), with the cursor drawn in while it is there and gone when it left.
TEST_F(X11ScreenCaptureTest, AMouseMovingOntoTheDisplayPassesItsBarrierAndShowsTheCursor)
{
    constexpr int kStep = 8;
    fill(kRightX, 0, kRightWidth, kRightHeight, 0x808080);
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, kRightX - 40, 150);  // on DUMMY0
    XSync(x, False);
    start(right, kRightWidth, kRightHeight, true);
    ASSERT_EQ(frames.waitForMoreThan(0, kFrameWaitSeconds), 1u);

    // Moves of a mouse, a few milliseconds apart, until the pointer is well onto the display.
    auto moveUntil = [&](int step, const std::function<bool(int)>& arrived) {
        const double limit = Clock::system().uptime() + kFrameWaitSeconds;
        for (;;) {
            const std::optional<Point> pointer = linux_desktop::rootPointer(x);
            if (pointer && arrived(static_cast<int>(pointer->x))) return true;
            if (Clock::system().uptime() > limit) return false;
            XTestFakeRelativeMotionEvent(x, step, 0, CurrentTime);
            XSync(x, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    ASSERT_TRUE(moveUntil(kStep, [](int at) { return at >= kRightX + 60; })) << "the pointer stayed off the display";
    const std::size_t seen = frames.waitForMoreThan(1, kFrameWaitSeconds);
    ASSERT_GE(seen, 2u);
    // The last frame shows the pointer where its moves ended (the mouse rests now).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t resting = frames.waitForMoreThan(0, 0);
    EXPECT_GT(cursorPixelsAround(*frames.at(resting - 1).pixelBuffer, 60 + kStep, 150), 10) << "no cursor drawn";

    // Back onto DUMMY0, across the same line: nothing holds it, and the cursor leaves the picture.
    ASSERT_TRUE(moveUntil(-kStep, [](int at) { return at < kRightX - 20; }));
    ASSERT_GT(frames.waitForMoreThan(resting, kFrameWaitSeconds), resting);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t left = frames.waitForMoreThan(0, 0);
    EXPECT_EQ(cursorPixelsAround(*frames.at(left - 1).pixelBuffer, 0, 150), 0);
}

// Another program's change may switch the display off for a moment (a screen size that leaves it
// out), and the window server switches it on again: the stream waits and goes on.
TEST_F(X11ScreenCaptureTest, DisplaySwitchedOffPausesTheStreamUntilItShowsAgain)
{
    start(right, kRightWidth, kRightHeight);
    ASSERT_EQ(frames.waitForMoreThan(0, kFrameWaitSeconds), 1u);
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY1", "--off"}));
    EXPECT_EQ(capture.shareableDisplays().size(), 1u);

    // Back on at the same place and drawn on: the same stream shows the drawing.
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY1", "--mode", "q400x300", "--pos", "640x0"}));
    fill(kRightX, 0, kRightWidth, kRightHeight, 0xFF0000);
    std::size_t seen = 1;
    bool red = false;
    const double deadline = Clock::system().uptime() + kFrameWaitSeconds;
    while (!red && Clock::system().uptime() < deadline) {
        seen = frames.waitForMoreThan(seen, deadline - Clock::system().uptime());
        red = seen > 1 && std::abs(lumaAt(*frames.last().pixelBuffer, 10, 10) - kRedLuma) <= 3;
    }
    EXPECT_TRUE(red);
    stream->stopCapture();
    queue->drain();
}

TEST_F(X11ScreenCaptureTest, ServerThatGoesAwayEndsTheStream)
{
    start(right, kRightWidth, kRightHeight);
    ASSERT_EQ(frames.waitForMoreThan(0, kFrameWaitSeconds), 1u);
    XCloseDisplay(x);
    x = nullptr;
    server.stop();
    // Stopped and its queue drained: every frame it made has been delivered.
    stop();
    EXPECT_EQ(frames.count(), 1u);

    // Another server may take over the display number at once (tests run side by side); one
    // that was never there has no displays.
    EXPECT_TRUE(X11ScreenCapture(":65432").shareableDisplays().empty());
}

TEST_F(X11ScreenCaptureTest, StartRefusesADisplayThatIsNotActive)
{
    stream = capture.makeStream(outputNamed("DUMMY5"), {.width = 64, .height = 64});
    stream->addOutput(queue, [](const CapturedFrame&) {});
    EXPECT_THROW(stream->startCapture(), ScreenCaptureError);
    EXPECT_THROW(capture.makeStream(right, {.width = 0, .height = 64}), ScreenCaptureError);
    EXPECT_TRUE(capture.hasPermission());
    EXPECT_TRUE(capture.requestPermission());
}

}  // namespace
}  // namespace quarn::linux_desktop
