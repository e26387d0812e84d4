// Host latency of the capture path on a real X server (the dummy-driver Xorg that tests use),
// one phone-sized display at 1178 x 2556 whose picture scrolls at 60 frames per second:
//
// - ours: X11ScreenCapture's grab, ScreenCapture, VideoEncoder and the display server sealing
//   the video record for an admitted phone over loopback TCP, from the moment the frame was
//   grabbed (its presentation time) to the moment the last byte of its record was written;
// - direct: the same grab, colour conversion and encode done by hand with Xlib (XShm),
//   libswscale and libavcodec on one thread, from the grab to the encoded packet.
//
// Our frames are followed by their presentation time through the encoder, so a frame that
// the encoder superseded does not skew the others. Both run in the same process on the same server and picture, one after the other. Reported:
// p50 and p99 of each, the ratio of the p50s, and how many of our frames were captured while
// the previous one was still on its way (queued behind another), superseded in the encoder,
// or dropped by flow control.

#include "base/ThreadQueue.hpp"
#include "display/ScreenCapture.hpp"
#include "display/VideoEncoder.hpp"
#include "platform/linux/X11ScreenCapture.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/DirectPath.hpp"
#include "support/HeldSendConnection.hpp"
#include "support/LoopbackPair.hpp"
#include "support/Percentile.hpp"
#include "support/PhoneApp.hpp"
#include "support/ScrollingPicture.hpp"
#include "support/SizedOutput.hpp"
#include "support/TimedCompressionService.hpp"
#include "support/XorgDummyServer.hpp"
#include "transport/DisplayServer.hpp"
#include "transport/net/SocketConnection.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace quarn;
using SteadyClock = std::chrono::steady_clock;

constexpr int kWidth = 1178;
constexpr int kHeight = 2556;
constexpr int kFps = 60;
// The bitrate a capture starts at over Wi-Fi with the automatic quality (half the ceiling).
constexpr std::int64_t kBitrate = 10'000'000;
constexpr int kFrames = 600;
constexpr double kSettleSeconds = 5;

double now()
{
    return Clock::system().uptime();
}

// Runs `step` kFrames times, one per 60 Hz tick.
template <typename Step>
void atSixtyHertz(Step step)
{
    auto tick = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / kFps));
    auto due = SteadyClock::now();
    for (int i = 0; i < kFrames; ++i) {
        step(i);
        due += tick;
        std::this_thread::sleep_until(due);
    }
}

// Passes the X server's frames on and counts them.
class CountedCaptureService final : public ScreenCaptureService {
public:
    explicit CountedCaptureService(std::shared_ptr<ScreenCaptureService> inner) : inner_(std::move(inner)) {}

    bool hasPermission() override { return inner_->hasPermission(); }
    bool requestPermission() override { return inner_->requestPermission(); }
    std::vector<std::uint32_t> shareableDisplays() override { return inner_->shareableDisplays(); }
    std::shared_ptr<CaptureStream> makeStream(std::uint32_t displayID,
                                              const CaptureConfiguration& configuration) override
    {
        return std::make_shared<Stream>(inner_->makeStream(displayID, configuration), captured);
    }

    std::atomic<int> captured = 0;

private:
    class Stream final : public CaptureStream {
    public:
        Stream(std::shared_ptr<CaptureStream> inner, std::atomic<int>& captured)
            : inner_(std::move(inner)), captured_(captured)
        {
        }
        void addOutput(std::shared_ptr<SerialQueue> queue, Output output) override
        {
            inner_->addOutput(std::move(queue), [this, output = std::move(output)](const CapturedFrame& frame) {
                ++captured_;
                output(frame);
            });
        }
        void startCapture() override { inner_->startCapture(); }
        void stopCapture() override { inner_->stopCapture(); }
        void holdFrames() override { inner_->holdFrames(); }
        bool releaseFrames() override { return inner_->releaseFrames(); }

    private:
        std::shared_ptr<CaptureStream> inner_;
        std::atomic<int>& captured_;
    };

    std::shared_ptr<ScreenCaptureService> inner_;
};

// What the display server wrote, in order: a config record or the video record of a frame.
struct Written {
    bool isVideo = false;
    double grabbed = 0;
};

void BM_CaptureToSealedRecord(benchmark::State& state)
{
    testing::XorgDummyServer xorg;
    const std::uint32_t output = xorg.running() ? bench::sizedOutput(xorg, kWidth, kHeight) : 0;
    const Rect area{0, 0, kWidth, kHeight};
    bench::ScrollingPicture screen(xorg.displayName(), area);
    if (output == 0 || !screen.ready()) {
        state.SkipWithError("no dummy-driver X server with a phone-sized output");
        return;
    }
    sim::SimPlatform sim;
    Platform platform = sim.platform();
    platform.compression = std::make_shared<bench::TimedCompressionService>();
    auto counted = std::make_shared<CountedCaptureService>(
        std::make_shared<linux_desktop::X11ScreenCapture>(xorg.displayName()));
    platform.screenCapture = counted;
    Platform::install(platform);

    for (auto _ : state) {
        // The admitted phone over loopback TCP, acking every video message as the app does.
        auto serverQueue = std::make_shared<ThreadQueue>(DisplayServer::kQueueLabel);
        ThreadQueue phoneQueue("phone");
        auto captureQueue = std::make_shared<ThreadQueue>(ScreenCapture::kQueueLabel);
        auto server = DisplayServer::make(serverQueue, {.port = Listener::kAnyPort, .host = "127.0.0.1"});
        auto [macFd, phoneFd] = bench::loopbackPair();
        auto connection = std::make_shared<testing::HeldSendConnection>(SocketConnection::adopt(macFd));

        std::mutex mutex;
        std::condition_variable changed;
        bool admitted = false;
        bool recording = false;
        std::deque<Written> pending;
        std::vector<double> ours;
        std::vector<double> writtenAt;
        int encoded = 0;
        int queuedBehind = 0;
        std::atomic<int> heldBack = 0;
        connection->onWritten = [&](const std::optional<ConnectionError>&) {
            double at = now();
            std::lock_guard lock(mutex);
            if (!recording || pending.empty()) return;
            Written written = pending.front();
            pending.pop_front();
            if (!written.isVideo) return;
            ours.push_back(at - written.grabbed);
            if (!writtenAt.empty() && written.grabbed < writtenAt.back()) ++queuedBehind;
            writtenAt.push_back(at);
            changed.notify_all();
        };
        server->onHello = [&](const DisplayHello&, bool, int id, const DisplayServer::PeerIdentity&) {
            server->authorize(id, MacInfo{"0123456789abcdef", "bench", "desktop"}, *serverQueue, [&](bool ok) {
                std::lock_guard lock(mutex);
                admitted = ok;
                changed.notify_all();
            });
        };
        std::shared_ptr<testing::PhoneApp> phone;
        phoneQueue.async([&, fd = phoneFd] {
            phone = testing::PhoneApp::make(phoneQueue, {.ackVideo = true, .keepVideo = false, .identity = std::nullopt});
            phone->onSecure = [&](const std::string&) {
                phone->sendHello({kWidth, kHeight, 3, "bench", "iPhone16,1", "0", std::nullopt, std::nullopt});
            };
            phone->start(SocketConnection::adopt(fd));
        });
        server->accept(connection);
        {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, std::chrono::duration<double>(kSettleSeconds), [&] { return admitted; })) {
                state.SkipWithError("the phone was not admitted");
                break;
            }
            recording = true;
        }

        auto encoder = VideoEncoder::make(kWidth, kHeight, false, kFps, kBitrate);
        encoder->onConfig = [&](Bytes config) {
            {
                std::lock_guard lock(mutex);
                pending.push_back({false, 0});
            }
            server->send(WireType::config, std::move(config));
        };
        encoder->onFrame = [&](Bytes frame, bool isKey) {
            Bytes payload;
            payload.reserve(frame.size() + 1);
            payload.push_back(isKey ? 1 : 0);
            payload.insert(payload.end(), frame.begin(), frame.end());
            {
                std::lock_guard lock(mutex);
                ++encoded;
                pending.push_back({true, bench::TimedCompressionService::outputGrabTime});
            }
            server->sendVideo(std::move(payload), isKey);
        };
        server->onNeedKeyFrame = [weak = std::weak_ptr<VideoEncoder>(encoder)] {
            if (auto e = weak.lock()) e->requestKeyFrame();
        };
        auto capture = ScreenCapture::start(
            output, kWidth, kHeight, encoder,
            [&] {
                bool behind = server->behind();
                heldBack += behind;
                return behind;
            },
            [] { return false; },
            captureQueue);

        atSixtyHertz([&](int) { screen.scroll(); });
        int captured = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::duration<double>(kSettleSeconds),
                             [&] { return static_cast<int>(ours.size()) >= counted->captured; });
            captured = counted->captured;
        }
        capture->stop();
        captureQueue->drain();

        bench::DirectPath direct(xorg.displayName(), area, kFps, kBitrate);
        if (!direct.ready()) {
            state.SkipWithError("the direct path cannot be set up");
            break;
        }
        std::vector<double> reference;
        atSixtyHertz([&](int i) {
            screen.scroll();
            if (auto latency = direct.frame(i)) reference.push_back(*latency);
        });

        std::lock_guard lock(mutex);
        double ourMedian = bench::percentile(ours, 0.5);
        double directMedian = bench::percentile(reference, 0.5);
        state.SetIterationTime(ourMedian * static_cast<double>(ours.size()));
        state.counters["ours_p50_ms"] = ourMedian * 1000;
        state.counters["ours_p99_ms"] = bench::percentile(ours, 0.99) * 1000;
        state.counters["direct_p50_ms"] = directMedian * 1000;
        state.counters["direct_p99_ms"] = bench::percentile(reference, 0.99) * 1000;
        state.counters["p50_ratio"] = directMedian > 0 ? ourMedian / directMedian : 0;
        state.counters["frames_captured"] = captured;
        state.counters["frames_written"] = static_cast<double>(ours.size());
        state.counters["superseded_in_encoder"] = captured - encoded;
        state.counters["dropped_by_flow_control"] = encoded - static_cast<double>(ours.size());
        state.counters["queued_behind_another"] = queuedBehind;
        state.counters["held_back_while_behind"] = heldBack.load();
        state.counters["direct_frames"] = static_cast<double>(reference.size());

        phoneQueue.async([&] { phone->close(); });
        phoneQueue.drain();
    }
    Platform::install({});
}
BENCHMARK(BM_CaptureToSealedRecord)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
