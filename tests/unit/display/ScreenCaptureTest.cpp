/*
 * Runs ScreenCapture against a simulated capture service and compressor, and checks which frames
 * reach the encoder, how the bitrate reacts to congestion and what a snapshot contains. The
 * capture asks three callbacks about its surroundings, so a test steers it by assigning `behind`,
 * `wired` and `quality`. Frames are delivered first and handled when the ManualQueue runs, and
 * tests advance the clock themselves to end the one-second windows in which held frames are
 * counted. The logs of deliveries, submissions and bitrates, in order, are the evidence.
 */
#include "display/ScreenCapture.hpp"
#include "base/ManualQueue.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <atomic>

namespace quarn {
namespace {

constexpr std::uint32_t kDisplay = 7;
constexpr int kWidth = 128;
constexpr int kHeight = 256;
constexpr double kFrameGap = 0.05;  // comfortably above the 60 fps minimum interval

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service must share the fixture's clock, because tests compare frame times with
        // clock.uptime() and space frames by advancing it.
        sim.screenCapture->useClock(clock);
        sim.screenCapture->addDisplay(kDisplay);
    }

    std::shared_ptr<ScreenCapture> start(int width = kWidth, int height = kHeight)
    {
        // The 12,000,000 given here is not what bitrates() starts with: its first entry is the
        // value the capture sets on starting, half of the ceiling.
        encoder = VideoEncoder::make(*sim.compression, width, height, false, 60, 12'000'000);
        auto capture = ScreenCapture::start(
            sim.screenCapture, kDisplay, width, height, encoder, [this] { return behind.load(); },
            [this] { return wired.load(); }, [this] { return quality.load(); }, queue, clock);
        // Kept as a weak pointer so that the test's own variable decides how long the capture
        // lives. When start throws, this line is not reached and `current` keeps its former value.
        current = capture;
        return capture;
    }

    // The display server is no longer behind, and says so.
    void catchUp()
    {
        // The flag changes before the call, so that the capture already gets the answer false when
        // it asks whether the server is behind.
        behind = false;
        if (auto capture = current.lock()) capture->caughtUp();
        clock.runUntilIdle();
    }

    // One frame of the display, handled on the capture queue.
    void frame(std::optional<CaptureFrameStatus> status = CaptureFrameStatus::complete)
    {
        sim.screenCapture->deliverFrame(kDisplay, status);
        clock.runUntilIdle();
    }

    // `count` complete frames in a row, kFrameGap apart.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Seven frames take 0.35 s and ten take 0.5 s, so a batch fits within one window.
            clock.advance(kFrameGap);
            frame();
        }
    }

    // Closes the current one-second window with one calm frame (not held back).
    void closeWindow()
    {
        // Catching up first sends any held frame, so the frame that ends the window is not held
        // back itself. A full second is enough to end the window however much of it has passed.
        // `behind` is then restored, which lets a test repeat congested windows without setting it
        // again.
        bool wasBehind = behind.load();
        if (wasBehind) catchUp();
        clock.advance(1.0);
        frame();
        behind = wasBehind;
    }

    std::optional<Bytes> snapshot(ScreenCapture& capture)
    {
        std::optional<Bytes> result;
        // Tells an answer without a picture from no answer at all. The callback writes to locals
        // by reference, so it has to run before this function returns.
        bool done = false;
        capture.snapshot([&](std::optional<Bytes> bytes) {
            result = std::move(bytes);
            done = true;
        });
        clock.runUntilIdle();
        EXPECT_TRUE(done);
        return result;
    }

    std::vector<std::int64_t> bitrates() { return sim.compression->bitrates(); }

    sim::SimPlatform sim;
    ManualQueue clock;
    std::shared_ptr<SerialQueue> queue = clock.makeQueue(ScreenCapture::kQueueLabel);
    std::shared_ptr<VideoEncoder> encoder;
    std::weak_ptr<ScreenCapture> current;
    // With these defaults the ceiling is 20,000,000, so a plain start() begins at 10,000,000.
    std::atomic<bool> behind{false};
    std::atomic<bool> wired{false};
    std::atomic<VideoQuality> quality{VideoQuality::automatic};
};

struct CeilingCase {
    VideoQuality quality;
    bool wired;
    std::int64_t ceiling;
};

class ScreenCaptureCeilingTest : public ScreenCaptureTest, public ::testing::WithParamInterface<CeilingCase> {};

// The link matters for `automatic` alone, which takes the ceiling of `high` when wired and that of
// `standard` otherwise. Starting at half leaves room to move either way.
TEST_P(ScreenCaptureCeilingTest, CeilingFollowsQualityAndLinkAndTheStartGetsHalf)
{
    const CeilingCase& c = GetParam();
    quality = c.quality;
    wired = c.wired;
    EXPECT_EQ(ScreenCapture::maxBitrate(c.quality, [&] { return c.wired; }), c.ceiling);
    auto capture = start();
    EXPECT_EQ(bitrates(), (std::vector<std::int64_t>{c.ceiling / 2}));
}

INSTANTIATE_TEST_SUITE_P(Qualities, ScreenCaptureCeilingTest,
                         ::testing::Values(CeilingCase{VideoQuality::standard, false, 20'000'000},
                                           CeilingCase{VideoQuality::standard, true, 20'000'000},
                                           CeilingCase{VideoQuality::high, false, 80'000'000},
                                           CeilingCase{VideoQuality::high, true, 80'000'000},
                                           CeilingCase{VideoQuality::automatic, false, 20'000'000},
                                           CeilingCase{VideoQuality::automatic, true, 80'000'000}));

TEST_F(ScreenCaptureTest, StreamIsOneDisplayAtMost60FramesPerSecondWithTheCursor)
{
    auto capture = start();
    auto configurations = sim.screenCapture->streamConfigurations();
    ASSERT_EQ(configurations.size(), 1u);
    EXPECT_EQ(configurations[0].width, kWidth);
    EXPECT_EQ(configurations[0].height, kHeight);
    EXPECT_DOUBLE_EQ(configurations[0].minimumFrameInterval, 1.0 / 60);
    EXPECT_EQ(configurations[0].queueDepth, 5);
    EXPECT_TRUE(configurations[0].showsCursor);
}

TEST_F(ScreenCaptureTest, StartFailsForAMissingDisplayAndPassesServiceErrorsOn)
{
    sim.screenCapture->removeDisplay(kDisplay);
    try {
        start();
        FAIL() << "started without the display";
    } catch (const ScreenCapture::Failure& failure) {
        EXPECT_EQ(failure.which(), ScreenCapture::Failure::Case::displayNotFound);
    }
    // The display has to be back, or the next two attempts would fail for its absence instead of
    // for the permission and the negative width.
    sim.screenCapture->addDisplay(kDisplay);
    sim.screenCapture->setPermitted(false);
    EXPECT_THROW(start(), ScreenCaptureError);
    sim.screenCapture->setPermitted(true);
    EXPECT_THROW(start(-4, kHeight), ScreenCaptureError);
}

TEST_F(ScreenCaptureTest, FramesGoToTheEncoderByReferenceWithTheirOwnTimes)
{
    auto capture = start();
    frame();
    clock.advance(kFrameGap);
    frame();
    auto delivered = sim.screenCapture->deliveries();
    auto submitted = sim.compression->submissions();
    ASSERT_EQ(submitted.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The submission keeps a weak reference, and the copied delivery log holds the buffer it
        // is compared with. A copy made on the way would have another address.
        EXPECT_EQ(submitted[i].frame.lock(), delivered[i].frame.pixelBuffer) << "copied instead of shared";
        EXPECT_DOUBLE_EQ(submitted[i].presentationTime, delivered[i].frame.presentationTime);
    }
}

TEST_F(ScreenCaptureTest, WhileBehindTheStreamIsHeldAndCatchingUpSendsAFreshGrabOfTheChanges)
{
    auto capture = start();
    // Set before the first frame, so that even that one is held rather than encoded.
    behind = true;
    frames(10);
    EXPECT_TRUE(sim.compression->submissions().empty());
    // The first frame is held back; the stream then grabs nothing, only counts.
    auto delivered = sim.screenCapture->deliveries();
    ASSERT_EQ(delivered.size(), 10u);
    EXPECT_TRUE(delivered[0].frame.pixelBuffer);
    for (std::size_t i = 1; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].frame.status, CaptureFrameStatus::withheld);
        EXPECT_FALSE(delivered[i].frame.pixelBuffer);
    }

    // Moves the time on to 0.55 s, so the fresh grab can be told from the frame held since 0.05 s
    // by its presentation time as well as by its buffer.
    clock.advance(kFrameGap);
    catchUp();
    delivered = sim.screenCapture->deliveries();
    auto submitted = sim.compression->submissions();
    // Ten deliveries from the held period plus the grab that catching up asked for.
    ASSERT_EQ(delivered.size(), 11u);
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].frame.lock(), delivered[10].frame.pixelBuffer) << "the fresh grab instead of the held frame";
    EXPECT_DOUBLE_EQ(submitted[0].presentationTime, clock.uptime());

    capture->caughtUp();  // nothing held any more
    clock.runUntilIdle();
    EXPECT_EQ(sim.compression->submissions().size(), 1u);
    EXPECT_EQ(sim.screenCapture->deliveries().size(), 11u);

    closeWindow();  // the held frame and the nine withheld count at this window's end
    // One held and nine withheld frames make the window congested: 10,000,000 x 0.7 = 7,000,000.
    EXPECT_EQ(bitrates(), (std::vector<std::int64_t>{10'000'000, 7'000'000}));
}

TEST_F(ScreenCaptureTest, CatchingUpWithoutAChangeSendsTheHeldFrameWithItsOwnTime)
{
    auto capture = start();
    behind = true;
    // A single frame is held and nothing is withheld after it, so the held picture is still
    // current and no new grab is needed.
    frames(1);
    clock.advance(kFrameGap);
    catchUp();
    auto delivered = sim.screenCapture->deliveries();
    auto submitted = sim.compression->submissions();
    ASSERT_EQ(delivered.size(), 1u);
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].frame.lock(), delivered[0].frame.pixelBuffer);
    // The time is that of the delivery at 0.05 s, not the 0.10 s at which it was sent.
    EXPECT_DOUBLE_EQ(submitted[0].presentationTime, delivered[0].frame.presentationTime);

    // The stream is no longer held: the next change is a frame of its own.
    frames(1);
    EXPECT_EQ(sim.compression->submissions().size(), 2u);
}

TEST_F(ScreenCaptureTest, AMissedCatchUpDoesNotFreezeThePicture)
{
    auto capture = start();
    behind = true;
    frames(1);
    // The server caught up before this capture could hear of it: the next change is grabbed
    // and sent all the same.
    behind = false;
    frames(1);
    auto delivered = sim.screenCapture->deliveries();
    auto submitted = sim.compression->submissions();
    // The second change arrives as a withheld count without a picture. Handling it shows that the
    // server is no longer behind, which leads to the third delivery, a real grab.
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[1].frame.status, CaptureFrameStatus::withheld);
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].frame.lock(), delivered[2].frame.pixelBuffer);
    frames(1);
    EXPECT_EQ(sim.compression->submissions().size(), 2u);
}

TEST_F(ScreenCaptureTest, CongestedWindowsLowerTheBitrateDownToTheFloor)
{
    auto capture = start();
    behind = true;
    for (int window = 0; window < 5; ++window) {
        // Seven held frames are enough to lower the rate by the factor 0.7; six are not, as a
        // later test shows. At the floor the value is still set again for each congested window,
        // hence 3,000,000 twice.
        frames(7);
        closeWindow();
    }
    // 3,430,000 x 0.7 would be 2,401,000: the floor holds at 3,000,000.
    EXPECT_EQ(bitrates(),
              (std::vector<std::int64_t>{10'000'000, 7'000'000, 4'900'000, 3'430'000, 3'000'000, 3'000'000}));
}

TEST_F(ScreenCaptureTest, CalmWindowsRaiseTheBitrateFromTheSecondOnUpToTheCeiling)
{
    auto capture = start();
    frame();
    // The first calm window only counts; from the second on each multiplies by 1.2. The fifth
    // would give 20,736,000 and stops at 20,000,000, and the sixth sets nothing because the
    // ceiling is reached.
    for (int window = 0; window < 6; ++window) closeWindow();
    EXPECT_EQ(bitrates(), (std::vector<std::int64_t>{10'000'000, 12'000'000, 14'400'000, 17'280'000, 20'000'000}));
}

// A window with six held frames is neither congested nor calm: it does not lower the bitrate, but
// two further calm windows are needed before a raise.
TEST_F(ScreenCaptureTest, SixHeldFramesResetTheCalmCountButKeepTheBitrate)
{
    auto capture = start();
    closeWindow();  // calm 1
    behind = true;
    frames(6);
    closeWindow();  // six held: calm back to 0, bitrate kept
    closeWindow();  // calm 1: no raise yet
    EXPECT_EQ(bitrates(), (std::vector<std::int64_t>{10'000'000}));
    behind = false;
    closeWindow();  // calm 2
    EXPECT_EQ(bitrates(), (std::vector<std::int64_t>{10'000'000, 12'000'000}));
}

TEST_F(ScreenCaptureTest, LoweredQualityCapsTheBitrateAtTheNextWindowEnd)
{
    quality = VideoQuality::high;
    auto capture = start();
    frame();
    quality = VideoQuality::standard;
    // One calm window is too few for a raise, but the new ceiling applies at once: 40,000,000
    // drops straight to 20,000,000, not by the factor 0.7.
    closeWindow();
    EXPECT_EQ(bitrates(), (std::vector<std::int64_t>{40'000'000, 20'000'000}));
}

TEST_F(ScreenCaptureTest, IdleFramesNeitherCountNorBecomeTheSnapshot)
{
    auto capture = start();
    // The server is behind on purpose: if these eight frames were counted as held, they would pass
    // the seven that lower the bitrate to 7,000,000. A frame without a status is treated like an
    // idle one.
    behind = true;
    for (auto status : {std::optional(CaptureFrameStatus::idle), std::optional(CaptureFrameStatus::blank),
                        std::optional(CaptureFrameStatus::suspended), std::optional(CaptureFrameStatus::started),
                        std::optional(CaptureFrameStatus::stopped), std::optional<CaptureFrameStatus>(),
                        std::optional(CaptureFrameStatus::idle), std::optional(CaptureFrameStatus::idle)}) {
        frame(status);
        clock.advance(kFrameGap);
    }
    EXPECT_EQ(sim.screenCapture->deliveries().size(), 8u);
    EXPECT_FALSE(snapshot(*capture));
    closeWindow();  // the window saw no held frame: calm, no change
    EXPECT_EQ(bitrates(), (std::vector<std::int64_t>{10'000'000}));
    // The one submission is the complete frame from closeWindow().
    EXPECT_EQ(sim.compression->submissions().size(), 1u);
}

struct JpegInfo {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// If the header cannot be read, the pixels stay empty, and the caller's at() then throws instead
// of reading out of range. Rows are packed without padding (pitch 0), three bytes to a pixel.
JpegInfo decodeJpeg(const Bytes& jpeg)
{
    JpegInfo info;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    auto* data = const_cast<unsigned char*>(jpeg.data());
    if (tjDecompressHeader3(handle, data, jpeg.size(), &info.width, &info.height, &subsampling, &colorspace) == 0) {
        info.rgb.resize(static_cast<std::size_t>(info.width) * info.height * 3);
        tjDecompress2(handle, data, jpeg.size(), info.rgb.data(), info.width, 0, info.height, TJPF_RGB, 0);
    }
    tjDestroy(handle);
    return info;
}

TEST_F(ScreenCaptureTest, SnapshotIsAtMost480WideAndInFullRangeColour)
{
    struct Case {
        int width, height, jpegWidth, jpegHeight;
    };
    // The wide case shrinks by 480 / 2556, which turns 1178 into 221.2 and so 221. The narrow one
    // is already below 480 and is not enlarged.
    for (Case c : {Case{2556, 1178, 480, 221}, Case{400, 300, 400, 300}}) {
        auto capture = start(c.width, c.height);
        EXPECT_FALSE(snapshot(*capture)) << "before the first frame";
        frame();
        auto jpeg = snapshot(*capture);
        ASSERT_TRUE(jpeg);
        JpegInfo info = decodeJpeg(*jpeg);
        EXPECT_EQ(info.width, c.jpegWidth);
        EXPECT_EQ(info.height, c.jpegHeight);
        // The pattern's grey window (video-range luma 180, neutral chroma) is sRGB 191.
        double scale = double(c.jpegWidth) / c.width;
        int side = c.width / 4;
        // Aims at the middle of the grey window, scaled to the JPEG: for 2556 x 1178 the side is
        // 639 and the point is 60,133.
        int x = static_cast<int>((2 + side / 2) * scale), y = static_cast<int>((c.height / 3 + side / 2) * scale);
        for (int channel = 0; channel < 3; ++channel) {
            int value = info.rgb.at((static_cast<std::size_t>(y) * info.width + x) * 3 + channel);
            // Video range runs from 16 to 235, so (180 - 16) x 255 / 219 = 191. Left unexpanded
            // the value would be near 180, outside the tolerance of 4 that allows for JPEG loss.
            EXPECT_NEAR(value, 191, 4) << c.width << " channel " << channel;
        }
        // Ends this stream before the next case starts one of another size on the same display.
        capture->stop();
        clock.advance(1.0);
    }
}

TEST_F(ScreenCaptureTest, RequestsWhileASnapshotIsPendingAreAnsweredByIt)
{
    auto capture = start();
    frame();
    int answers = 0;
    // The queue does not run inside the loop, so the first request is still pending when the
    // others arrive. Their callbacks are dropped, not called later: a caller cannot count on an
    // answer to each request.
    for (int i = 0; i < 1000; ++i) {
        capture->snapshot([&](std::optional<Bytes> jpeg) {
            EXPECT_TRUE(jpeg);
            ++answers;
        });
    }
    clock.runUntilIdle();
    EXPECT_EQ(answers, 1);

    // Once it is answered, the next request makes a new one, and frames went on meanwhile.
    EXPECT_TRUE(snapshot(*capture));
    frames(2);
    EXPECT_EQ(sim.compression->submissions().size(), 3u);
}

TEST_F(ScreenCaptureTest, StopEndsDeliveryForgetsFramesAndInvalidatesTheEncoder)
{
    auto capture = start();
    frame();
    capture->stop();
    clock.runUntilIdle();
    EXPECT_FALSE(snapshot(*capture));
    // Lets the minimum frame interval pass, so that the 0 below comes from the stop and not from a
    // frame sent too early.
    clock.advance(kFrameGap);
    EXPECT_EQ(sim.screenCapture->deliverFrame(kDisplay), 0);
    // The encoder is used directly here: after the stop it ignores both calls, leaving the one
    // frame and the one bitrate from before.
    encoder->encode(PixelBuffer::make(kWidth, kHeight), clock.uptime());
    encoder->setBitrate(5'000'000);
    EXPECT_EQ(sim.compression->submissions().size(), 1u);
    EXPECT_EQ(bitrates().size(), 1u);
}

}  // namespace
}  // namespace quarn
