/*
 * Drives FfmpegCompressionSession with drawn pictures and checks which settings it refuses, which
 * encoder it reports choosing, and which frames come out. Samples arrive through a callback on a
 * thread of the session's own, so the tests collect them under a mutex and wait on a condition
 * variable for up to 30 seconds. A frame still waiting may be superseded by a newer one; the tests
 * therefore wait for the newest frame and don't count on those before it.
 */
#include "platform/ffmpeg/FfmpegCompressionSession.hpp"
#include "platform/sim/TestPattern.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarn::ffmpeg {
namespace {

// The expected report lines further down spell this size out as 128x256, so they have to change
// with it.
constexpr int kWidth = 128;
constexpr int kHeight = 256;

CompressionSettings settings(VideoCodec codec = VideoCodec::h264)
{
    return {kWidth, kHeight, codec, 60, 2'000'000};
}

// Has the size that settings() asks for, as a session gives no output for a frame of another size.
std::shared_ptr<PixelBuffer> picture(int index)
{
    auto buffer = PixelBuffer::make(kWidth, kHeight);
    sim::drawTestPattern(*buffer, index);
    return buffer;
}

TEST(FfmpegCompressionSession, SettingsNoEncoderCanTakeAreRefused)
{
    // Starts from settings that work and changes one field, so a refusal can be put down to that
    // field.
    auto with = [](auto change) {
        CompressionSettings s = settings();
        change(s);
        return s;
    };
    for (const CompressionSettings& s :
         {with([](auto& s) { s.width = 0; }), with([](auto& s) { s.height = -2; }),
          with([](auto& s) { s.width = PixelBuffer::kMaxDimension + 1; }), with([](auto& s) { s.fps = 0; }),
          with([](auto& s) { s.fps = std::numeric_limits<int>::max(); }),
          with([](auto& s) { s.averageBitrate = 0; })}) {
        EXPECT_FALSE(FfmpegCompressionSession::open(s)) << s.width << " x " << s.height << " @ " << s.fps;
    }
}

// Frames submitted faster than the encoder takes them: some are superseded, but a forced key
// frame never gets lost with them, output comes on the session's own thread, and the newest
// frame always comes out.
TEST(FfmpegCompressionSession, SupersededFramesPassTheirForcedKeyFrameOn)
{
    auto session = FfmpegCompressionSession::open(settings());
    ASSERT_TRUE(session);
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, bool> keyByFrame;
    bool onCallerThread = false;
    const std::thread::id caller = std::this_thread::get_id();
    constexpr int kFrames = 20, kForced = 10;
    std::vector<std::shared_ptr<PixelBuffer>> pictures;
    // Drawn ahead of time, so that the submitting loop does nothing slow and frames pile up faster
    // than they are encoded.
    for (int i = 0; i < kFrames; ++i) pictures.push_back(picture(i));
    // Submits frames from up to, but not including, to, then waits for frame to - 1. A false
    // result means that frame didn't come out within 30 seconds; earlier ones may be missing
    // without harm.
    auto submit = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            session->encodeFrame(pictures[i], i / 60.0, i == 0 || i == kForced, [&, i](EncodedSample sample) {
                std::lock_guard lock(mutex);
                keyByFrame[i] = sample.isKey;
                // Once true it stays true, so a single callback on the submitting thread is enough
                // to fail the check.
                onCallerThread = onCallerThread || std::this_thread::get_id() == caller;
                changed.notify_all();
            });
        }
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return keyByFrame.contains(to - 1); });
    };
    // Frames 0 to 4 go first and frame 4 must be out before 5 to 19 follow. The stream is then
    // already running when frame 10 asks for a key frame, and the opening key frame can't be
    // mistaken for it.
    ASSERT_TRUE(submit(0, kForced / 2));
    ASSERT_TRUE(submit(kForced / 2, kFrames));
    std::lock_guard lock(mutex);
    EXPECT_FALSE(onCallerThread);
    EXPECT_TRUE(keyByFrame.begin()->second) << "first frame out";
    // Frame 10 itself may have been superseded. If 13 is the first to come out after it, 13 must
    // be the key frame.
    auto firstFromForced = keyByFrame.lower_bound(kForced);
    ASSERT_NE(firstFromForced, keyByFrame.end());
    EXPECT_TRUE(firstFromForced->second) << "frame " << firstFromForced->first;
}

TEST(FfmpegCompressionSession, HevcIsOnlyEverAHardwareEncoder)
{
    // With a render device the HEVC result depends on the hardware, so there is nothing definite
    // to expect. Without one, H.264 must still open, through libx264.
    if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "this machine has a render device";
    EXPECT_FALSE(FfmpegCompressionSession::open(settings(VideoCodec::hevc)));
    EXPECT_TRUE(FfmpegCompressionSession::open(settings(VideoCodec::h264)));
}

// Each candidate tried is named once, passed over with its reason, until the one chosen; when
// none opens, the last line says so.
TEST(FfmpegCompressionSession, TheReportNamesTheEncoderChosenAndWhyEachOtherWasPassedOver)
{
    const bool renderDevice = std::filesystem::exists("/dev/dri");
    struct Case {
        CompressionSettings settings;
        // In the order they are tried, as the checks below match report lines to candidates by
        // position.
        std::vector<std::string> candidates;
        std::string wanted;
    };
    const Case cases[] = {
        {settings(VideoCodec::h264), {"h264_vaapi", "libx264"}, "H.264 128x256 at 60 fps"},
        {settings(VideoCodec::hevc), {"hevc_vaapi"}, "HEVC 128x256 at 60 fps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        std::vector<std::string> lines;
        auto session =
            FfmpegCompressionSession::open(c.settings, [&](const std::string& line) { lines.push_back(line); });
        ASSERT_FALSE(lines.empty());
        // The last line is the outcome. Taking it off leaves one line for each candidate passed
        // over.
        const std::string outcome = lines.back();
        lines.pop_back();
        // Also keeps c.candidates[i] within range in the loop below.
        ASSERT_LE(lines.size(), c.candidates.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string passedOver = c.candidates[i] + " passed over: ";
            // The longer size makes sure that a reason follows the colon.
            EXPECT_TRUE(lines[i].starts_with(passedOver) && lines[i].size() > passedOver.size()) << lines[i];
        }
        if (!renderDevice) {
            EXPECT_EQ(lines.at(0), c.candidates[0] + " passed over: there is no render device in /dev/dri");
        }
        if (session) {
            // The number of candidates passed over is the index of the one chosen: one line for
            // H.264 means candidates[1], libx264.
            EXPECT_EQ(outcome, c.candidates.at(lines.size()) + " chosen for " + c.wanted);
        } else {
            EXPECT_EQ(lines.size(), c.candidates.size());
            EXPECT_EQ(outcome, "no encoder for " + c.wanted + " opens");
        }
    }

    std::vector<std::string> lines;
    CompressionSettings unusable = settings();
    // Settings refused outright end the search before it starts, so there is a single line and no
    // candidate is named.
    unusable.fps = 0;
    EXPECT_FALSE(FfmpegCompressionSession::open(unusable, [&](const std::string& line) { lines.push_back(line); }));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"no encoder for H.264 128x256 at 0 fps: these settings cannot be encoded"}));
}

TEST(FfmpegCompressionSession, FrameOfAnotherSizeGivesNoOutput)
{
    auto session = FfmpegCompressionSession::open(settings());
    ASSERT_TRUE(session);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> out;
    auto record = [&](int index) {
        // The index is copied, because the callback runs after record() has returned; the list,
        // mutex and condition outlive it.
        return [&, index](EncodedSample) {
            std::lock_guard lock(mutex);
            out.push_back(index);
            changed.notify_all();
        };
    };
    // 258 rows where the session was opened for 256.
    auto wrongSize = PixelBuffer::make(kWidth, kHeight + 2);
    session->encodeFrame(wrongSize, 0.0, true, record(0));
    // Only frame 0 could be superseded here, and it must not come out anyway.
    session->encodeFrame(picture(1), 0.1, false, record(1));
    std::unique_lock lock(mutex);
    // Waits for the first output of all. Had frame 0 been encoded it would have come before frame
    // 1, and the list would not be just 1; frame 1 coming out also shows that the session carries
    // on after a bad frame.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !out.empty(); }));
    EXPECT_EQ(out, std::vector<int>{1});
}

}  // namespace
}  // namespace quarn::ffmpeg
