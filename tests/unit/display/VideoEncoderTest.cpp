/*
 * Runs a VideoEncoder on simulated or scripted compression sessions and checks the configs and
 * frames it hands on. The fixture's recorder takes both through the encoder's handlers into one
 * ordered list, under a mutex since they may come from another thread. Where each picture must
 * yield a frame, tests wait for it before sending the next, so inputs and frames stay in step.
 * Scripted sessions answer inside the call, so those tests read the recorder at once. Two more
 * tests check the config payload's layout and limits without an encoder.
 */
#include "display/VideoEncoder.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "platform/sim/TestPattern.hpp"
#include "support/AnnexBStream.hpp"
#include "support/VideoDecoder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>

namespace quarn {
namespace {

using testing::AnnexBStream;
using testing::VideoDecoder;

constexpr int kWidth = 128;
constexpr int kHeight = 256;
constexpr int kFps = 60;
constexpr std::int64_t kBitrate = 4'000'000;

// What the encoder handed on, in order, from its output thread.
class Recorder {
public:
    struct Output {
        bool isConfig = false;
        Bytes bytes;
        bool isKey = false;
    };

    // Handlers of an encoder that write to this recorder.
    VideoEncoder::Handlers handlers()
    {
        // The lambdas hold a bare pointer to this recorder, so it must outlive any encoder that
        // uses them. In the fixture it is a member, while encoders are locals of the test body.
        VideoEncoder::Handlers handlers;
        handlers.config = [this](Bytes config, bool) { add({true, std::move(config), false}); };
        handlers.frame = [this](Bytes frame, bool isKey) { add({false, std::move(frame), isKey}); };
        return handlers;
    }

    // Generous: only a broken encoder ever waits this long.
    bool waitForFrames(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so frames that came before the call count too.
        // `count` is a total over the recorder's life, without configs; a timeout returns false.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return frames_ >= count; });
    }

    std::vector<Output> outputs()
    {
        // Hands out a copy, so the caller can walk it without the lock while more output arrives.
        std::lock_guard lock(mutex_);
        return outputs_;
    }

    std::vector<Output> frames()
    {
        std::vector<Output> all = outputs();
        std::erase_if(all, [](const Output& o) { return o.isConfig; });
        return all;
    }

private:
    void add(Output output)
    {
        std::lock_guard lock(mutex_);
        // Counter and list change under one lock, so a waiter that sees the count reached also
        // finds the frame in the list.
        if (!output.isConfig) ++frames_;
        outputs_.push_back(std::move(output));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Output> outputs_;
    std::size_t frames_ = 0;
};

std::shared_ptr<PixelBuffer> picture(int index, int width = kWidth, int height = kHeight)
{
    auto buffer = PixelBuffer::make(width, height);
    sim::drawTestPattern(*buffer, index);
    return buffer;
}

int nalType(const Bytes& unit)
{
    // The type is the low five bits of the header byte: 0x67 gives 7, 0x68 gives 8. An empty unit
    // makes at() throw.
    return unit.at(0) & 0x1f;  // H.264
}

class VideoEncoderTest : public ::testing::Test {
protected:
    // Reads `compression` at the time of the call, so a test with its own service must assign it
    // first. The result is null when no session opens.
    std::shared_ptr<VideoEncoder> make(bool preferHEVC = false, std::int64_t bitrate = kBitrate)
    {
        return VideoEncoder::make(*compression, kWidth, kHeight, preferHEVC, kFps, bitrate, recorder.handlers());
    }

    // Encodes one frame and waits for it to come out, so that no frame is superseded.
    void encodeAndWait(VideoEncoder& encoder, std::shared_ptr<const PixelBuffer> frame)
    {
        // Counted before encoding, because the frame may arrive before encode returns.
        std::size_t before = recorder.frames().size();
        encoder.encode(std::move(frame), time);
        time += 1.0 / kFps;
        ASSERT_TRUE(recorder.waitForFrames(before + 1));
    }

    sim::SimPlatform sim;
    // The service `make` opens sessions of: the simulated one unless a test scripts its own.
    std::shared_ptr<CompressionService> compression = sim.compression;
    Recorder recorder;
    double time = 100.0;
};

TEST_F(VideoEncoderTest, StreamDecodesBackToTheCapturedPictures)
{
    auto encoder = make();
    ASSERT_TRUE(encoder);
    EXPECT_FALSE(encoder->isHEVC());

    std::vector<std::shared_ptr<PixelBuffer>> inputs;
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(picture(i));
        encodeAndWait(*encoder, inputs.back());
    }

    auto outputs = recorder.outputs();
    ASSERT_EQ(outputs.size(), 7u);
    ASSERT_TRUE(outputs[0].isConfig);
    EXPECT_TRUE(outputs[1].isKey);
    for (std::size_t i = 2; i < outputs.size(); ++i) EXPECT_FALSE(outputs[i].isConfig || outputs[i].isKey) << i;

    auto sets = testing::AnnexBStream::parseConfig(outputs[0].bytes);
    ASSERT_TRUE(sets);
    std::vector<int> types;
    for (const Bytes& set : *sets) types.push_back(nalType(set));
    // 7 is a sequence parameter set, 8 a picture parameter set.
    EXPECT_EQ(types, (std::vector<int>{7, 8}));
    EXPECT_EQ(sets->at(0).at(1), 100) << "High profile";

    VideoDecoder decoder(false);
    ASSERT_TRUE(decoder.setConfig(outputs[0].bytes));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The config sits at index 0, so picture i comes out at i + 1.
        const Bytes& frame = outputs[i + 1].bytes;
        ASSERT_TRUE(testing::AnnexBStream::parseFrame(frame)) << "frame " << i << " is not length-prefixed NAL units";
        auto pictures = decoder.decode(frame);
        // One picture for each frame means nothing is delayed or reordered; otherwise inputs[i]
        // would be compared with the wrong picture.
        ASSERT_EQ(pictures.size(), 1u) << "frame " << i << " held back or undecodable";
        EXPECT_GT(testing::lumaPsnr(*inputs[i], pictures[0]), 32.0) << "frame " << i;
    }
}

TEST_F(VideoEncoderTest, NewAverageBitrateReachesTheRunningEncoder)
{
    auto encoder = make(false, 8'000'000);
    ASSERT_TRUE(encoder);
    // Mean size in bytes of the delta frames from index `from` on. Key frames are skipped because
    // their larger size would blur the effect of the bitrate; without any delta frame the result
    // is 0, not a division by zero.
    auto meanSize = [&](std::size_t from) {
        auto frames = recorder.frames();
        std::size_t total = 0, count = 0;
        for (std::size_t i = from; i < frames.size(); ++i) {
            if (frames[i].isKey) continue;
            total += frames[i].bytes.size();
            ++count;
        }
        return count ? total / count : 0;
    };
    int index = 0;
    for (; index < 20; ++index) encodeAndWait(*encoder, picture(index));
    // Frames 10 to 19: the first ten are left out so that the rate can settle. The low mean
    // likewise starts at 30, ten frames after the change.
    std::size_t high = meanSize(10);
    encoder->setBitrate(100'000);
    for (; index < 40; ++index) encodeAndWait(*encoder, picture(index));
    std::size_t low = meanSize(30);
    // The bitrates differ by a factor of 80, yet a factor above four is enough to pass.
    EXPECT_LT(low * 4, high) << "high " << high << " low " << low;
}

// Without a frame forced meanwhile, key frames come every fps x 4 frames.
TEST_F(VideoEncoderTest, KeyFrameComesAtLeastEveryFourSecondsOfFrames)
{
    constexpr int kSlowFps = 5;  // a key frame every 20 frames
    auto encoder =
        VideoEncoder::make(*sim.compression, kWidth, kHeight, false, kSlowFps, kBitrate, recorder.handlers());
    ASSERT_TRUE(encoder);
    // 2 x 5 x 4 + 1 = 41 frames, indices 0 to 40, just enough to show the third key frame.
    for (int i = 0; i < 2 * kSlowFps * 4 + 1; ++i) encodeAndWait(*encoder, picture(i % 4));
    std::vector<std::size_t> keys;
    auto frames = recorder.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].isKey) keys.push_back(i);
    }
    EXPECT_EQ(keys, (std::vector<std::size_t>{0, 20, 40}));
}

TEST_F(VideoEncoderTest, WithoutHevcFallsBackToH264Silently)
{
    sim.compression->hasHevc = false;
    auto encoder = make(true);
    ASSERT_TRUE(encoder);
    EXPECT_FALSE(encoder->isHEVC());
    EXPECT_EQ(sim.compression->lastSettings().codec, VideoCodec::h264);
    encodeAndWait(*encoder, picture(0));
    auto outputs = recorder.outputs();
    ASSERT_TRUE(outputs.at(0).isConfig);
    auto sets = testing::AnnexBStream::parseConfig(outputs[0].bytes);
    // An HEVC config would carry a third set, the video parameter set.
    ASSERT_TRUE(sets && sets->size() == 2);
    EXPECT_EQ(nalType(sets->at(0)), 7);
    VideoDecoder decoder(false);
    decoder.setConfig(outputs[0].bytes);
    EXPECT_EQ(decoder.decode(outputs.at(1).bytes).size(), 1u);
}

TEST_F(VideoEncoderTest, NoEncoderAtAllFailsConstruction)
{
    sim.compression->hasHevc = false;
    sim.compression->hasH264 = false;
    EXPECT_FALSE(make(true));
    EXPECT_FALSE(make(false));
}

TEST_F(VideoEncoderTest, RequestedKeyFrameComesOnTheNextFrameWithItsConfig)
{
    auto encoder = make();
    ASSERT_TRUE(encoder);
    for (int i = 0; i < 3; ++i) encodeAndWait(*encoder, picture(i));
    encoder->requestKeyFrame();
    encodeAndWait(*encoder, picture(3));
    encodeAndWait(*encoder, picture(4));

    auto outputs = recorder.outputs();
    std::vector<std::string> kinds;
    for (const auto& o : outputs) kinds.push_back(o.isConfig ? "config" : o.isKey ? "key" : "delta");
    // The config is repeated before the requested key frame, so a decoder can start from there.
    EXPECT_EQ(kinds, (std::vector<std::string>{"config", "key", "delta", "delta", "config", "key", "delta"}));
    std::vector<bool> forced;
    for (const auto& s : sim.compression->submissions()) forced.push_back(s.forceKeyFrame);
    // Index 0 is forced without a request, to open the stream with a key frame; index 3 is the
    // request. Index 4 is false again, so one request forces one frame.
    EXPECT_EQ(forced, (std::vector<bool>{true, false, false, true, false}));
}

TEST_F(VideoEncoderTest, ForcedKeyFrameSurvivesAFrameThatCannotBeEncoded)
{
    auto encoder = make();
    ASSERT_TRUE(encoder);
    encodeAndWait(*encoder, picture(0));
    encodeAndWait(*encoder, picture(1));
    // The request is still open when the unusable picture arrives. Were it spent there, picture 3
    // would come out as a delta.
    encoder->requestKeyFrame();
    encoder->encode(picture(2, kWidth * 2, kHeight), time);  // not the session's size: dropped
    encodeAndWait(*encoder, picture(3));
    auto frames = recorder.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[2].isKey);
}

TEST_F(VideoEncoderTest, InvalidateMakesLaterCallsDoNothing)
{
    auto encoder = make();
    ASSERT_TRUE(encoder);
    encodeAndWait(*encoder, picture(0));
    encoder->invalidate();
    encoder->encode(picture(1), time);
    encoder->setBitrate(5'000'000);
    encoder->requestKeyFrame();
    encoder->invalidate();
    EXPECT_EQ(sim.compression->submissions().size(), 1u);
    // The bitrate given to make is not listed here, so an empty list shows that the later
    // 5,000,000 did not get through.
    EXPECT_TRUE(sim.compression->bitrates().empty());
    EXPECT_EQ(recorder.frames().size(), 1u);
}

TEST_F(VideoEncoderTest, SizesOutsideThePositiveSigned32BitRangeAreRefused)
{
    struct Case {
        std::int64_t width, height;
    };
    // Besides zero and negative sizes: 2^31 is one past the largest signed 32-bit value, and 2^32
    // would become 0 if cut to 32 bits.
    for (Case c : {Case{0, kHeight}, Case{kWidth, 0}, Case{-2, kHeight}, Case{kWidth, -256},
                   Case{std::int64_t{1} << 31, kHeight}, Case{kWidth, std::int64_t{1} << 32}}) {
        EXPECT_FALSE(VideoEncoder::make(*sim.compression, c.width, c.height, true, kFps, kBitrate))
            << c.width << " x " << c.height;
    }
    // The size is checked before any session is opened.
    EXPECT_EQ(sim.compression->sessionsMade(), 0);
}

TEST(VideoEncoderConfig, PayloadIsCountThenLengthPrefixedSets)
{
    VideoFormatDescription format;
    format.parameterSets = {Bytes(25, 0x67), Bytes(4, 0x68)};
    auto payload = VideoEncoder::parameterSets(format);
    ASSERT_TRUE(payload);
    // 1 count byte + (2 + 25) + (2 + 4) = 34. Lengths have their high byte first, and the second
    // one starts at 1 + 2 + 25 = 28.
    ASSERT_EQ(payload->size(), 34u);
    EXPECT_EQ((Bytes{(*payload)[0], (*payload)[1], (*payload)[2]}), (Bytes{0x02, 0x00, 0x19}));
    EXPECT_EQ((Bytes{(*payload)[28], (*payload)[29], (*payload)[30]}), (Bytes{0x00, 0x04, 0x68}));
    EXPECT_EQ(testing::AnnexBStream::parseConfig(*payload), format.parameterSets);
}

TEST(VideoEncoderConfig, WhatThePayloadCannotHoldIsRefusedNotCut)
{
    struct Case {
        std::size_t sets, bytesEach;
        bool fits;
    };
    // The count has one byte and each length two, so 255 sets and 65,535 bytes are the largest
    // that fit; one more would wrap to 0 if cut. An empty list still gives a payload.
    for (Case c :
         {Case{255, 1, true}, Case{256, 1, false}, Case{1, 65535, true}, Case{1, 65536, false}, Case{0, 0, true}}) {
        VideoFormatDescription format;
        format.parameterSets.assign(c.sets, Bytes(c.bytesEach, 0x40));
        EXPECT_EQ(VideoEncoder::parameterSets(format).has_value(), c.fits) << c.sets << " x " << c.bytesEach;
    }
}

// A session that emits scripted samples, to reach what the real encoders never produce.
// It records whether each frame was to be forced to a key frame.
class ScriptedSession final : public CompressionSession {
public:
    // `forced` belongs to the service and is kept by reference, so the test can read it there; the
    // service must outlive its sessions.
    ScriptedSession(std::vector<EncodedSample> script, std::vector<bool>& forced)
        : script_(std::move(script)), forced_(forced)
    {}
    void encodeFrame(std::shared_ptr<const PixelBuffer>, double, bool forceKeyFrame, OutputHandler output) override
    {
        forced_.push_back(forceKeyFrame);
        // One scripted sample per call, handed over before encodeFrame returns. Once the script is
        // used up, calls are recorded but give no output.
        if (next_ < script_.size()) output(script_[next_++]);
    }
    void setAverageBitrate(std::int64_t) override {}
    void invalidate() override {}

private:
    std::vector<EncodedSample> script_;
    std::size_t next_ = 0;
    std::vector<bool>& forced_;
};

class ScriptedService final : public CompressionService {
public:
    std::vector<EncodedSample> script;
    std::vector<bool> forced;
    std::vector<VideoCodec> asked;
    std::optional<VideoCodec> offered;  // the one codec that opens; any when unset
    std::shared_ptr<CompressionSession> makeSession(const CompressionSettings& settings) override
    {
        asked.push_back(settings.codec);
        if (offered && settings.codec != *offered) return nullptr;
        return std::make_shared<ScriptedSession>(script, forced);
    }
};

TEST_F(VideoEncoderTest, KeyFrameWhoseConfigCannotBeSentIsHeldBackWithItsFollowers)
{
    auto format = [](std::size_t sets) {
        auto f = std::make_shared<VideoFormatDescription>();
        // 300 sets exceed the one-byte count, so no config can be built from them; 2 sets fit.
        f->parameterSets.assign(sets, Bytes{0x67, 0x42});
        return f;
    };
    auto service = std::make_shared<ScriptedService>();
    // Sample 1 is a key frame whose config fails, so it and delta 2 are held back. Key frame 3 has
    // no format and restarts the stream. Sample 4 brings a usable format, so its config goes
    // first, and delta 5 follows.
    service->script = {{{1}, true, format(300)},
                       {{2}, false, format(300)},
                       {{3}, true, nullptr},
                       {{4}, true, format(2)},
                       {{5}, false, format(2)}};
    compression = service;
    auto encoder = make();
    ASSERT_TRUE(encoder);
    for (int i = 0; i < 5; ++i) encoder->encode(picture(i), time + i);

    std::vector<std::string> seen;
    for (const auto& o : recorder.outputs()) {
        seen.push_back(o.isConfig ? "config" : (o.isKey ? "key " : "delta ") + std::to_string(o.bytes.at(0)));
    }
    // A key frame without any format still goes out as a key frame.
    EXPECT_EQ(seen, (std::vector<std::string>{"key 3", "config", "key 4", "delta 5"}));
    // The frame after the unsendable key frame is forced at once, not at the next periodic one.
    EXPECT_EQ(service->forced, (std::vector<bool>{true, true, false, false, false}));
}

// HEVC opens only on a hardware encoder, which these machines lack; a scripted one stands in.
TEST_F(VideoEncoderTest, HevcSessionWhereOneOpensHandsOnItsParameterSets)
{
    auto format = std::make_shared<VideoFormatDescription>();
    format->codec = VideoCodec::hevc;
    // Video, sequence and picture parameter sets: in HEVC the type is (first byte >> 1) & 0x3f, so
    // these give 32, 33 and 34.
    format->parameterSets = {Bytes{0x40, 0x01, 0x0c}, Bytes{0x42, 0x01, 0x01}, Bytes{0x44, 0x01}};
    auto service = std::make_shared<ScriptedService>();
    service->offered = VideoCodec::hevc;
    service->script = {{{7}, true, format}};
    compression = service;

    auto encoder = make(true);
    ASSERT_TRUE(encoder);
    EXPECT_TRUE(encoder->isHEVC());
    // HEVC opened at the first attempt, so H.264 was not asked for.
    EXPECT_EQ(service->asked, std::vector<VideoCodec>{VideoCodec::hevc});
    encoder->encode(picture(0), time);
    auto outputs = recorder.outputs();
    ASSERT_EQ(outputs.size(), 2u);
    ASSERT_TRUE(outputs[0].isConfig);
    EXPECT_EQ(AnnexBStream::parseConfig(outputs[0].bytes), format->parameterSets);
    EXPECT_TRUE(outputs[1].isKey);
}

}  // namespace
}  // namespace quarn
