// A long live session on a private dummy-driver X server: the real coordinator and display
// server, a remembered phone over loopback TCP, a picture that scrolls at 60 frames per second on
// the phone's virtual display. First a phone that reads and acks at full speed, then one that
// reads and acks slowly, then a few seconds at full speed again.
//
// The video quality is "standard": at most 20 Mbit/s (a loopback phone counts as wired, which
// would allow 80), the bitrate of the reference below.
//
// Reported: the resident memory of this process (at the start, after warm-up, the peak and at the
// end), video order as the phone sees it, messages in flight at each hand-over against the
// flow-control bound, the first key frame after the slow phase, and the latency from a change
// of the picture to the last byte the phone read (p50, p99) beside the same for an ffmpeg
// pipeline (x11grab, libx264 ultrafast with zero latency and 4 slice threads, 20 Mbit/s, to a
// TCP socket) on an output of the same size: both clocks stop at the last byte the receiver read.
// Changes the reference never showed are counted, not left out. Exits non-zero when a frame arrives out
// of order, a non-key frame is sent at or over the bound, dropped frames resume with anything but
// a key frame, the phone cannot decode the first frame it reads after the slow phase, or memory
// grows beyond the margin.
//
//   quarn_soak_bench [--fast-minutes 10] [--slow-minutes 2] [--margin-mb 16]

#include "base/ManualQueue.hpp"
#include "base/ThreadQueue.hpp"
#include "display/ExtendedDisplay.hpp"
#include "platform/linux/X11PowerManagement.hpp"
#include "platform/linux/X11ScreenCapture.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "soak/SessionMonitor.hpp"
#include "support/ChangeSeries.hpp"
#include "support/FfmpegPipeline.hpp"
#include "support/HeldSendConnection.hpp"
#include "support/LoopbackPair.hpp"
#include "support/Percentile.hpp"
#include "support/PhoneApp.hpp"
#include "support/ProcessMemory.hpp"
#include "support/ScrollingPicture.hpp"
#include "support/SizedOutput.hpp"
#include "support/TimedCompressionService.hpp"
#include "support/XorgDummyServer.hpp"
#include "transport/net/SocketConnection.hpp"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace quarn;
using Status = ExtendedDisplay::Status;

constexpr int kFps = 60;
constexpr double kTick = 1.0 / kFps;
// The ceiling of the quality "standard", and the reference's bitrate.
constexpr std::int64_t kBitrate = 20'000'000;
constexpr int kReferenceFrames = 600;
constexpr double kReferenceWarmSeconds = 3;
// Real time allowed for the session to start or end.
constexpr double kSetupSeconds = 30;
// The slow phone reads at this many bytes a second and waits this long before acking each video
// frame; its reading waits meanwhile.
constexpr double kSlowBytesPerSecond = 250'000;
constexpr double kSlowAckDelay = 0.05;
// And every few seconds it stops reading for a while, as a phone busy elsewhere does.
constexpr double kSlowStallEvery = 5;
constexpr double kSlowStall = 1;
// What the path between the two holds: the Mac's send buffer and the phone's receive buffer.
constexpr int kWindow = 64 * 1024;
// Full speed again after the slow phase, to see the stream recover.
constexpr double kRecoverySeconds = 5;
constexpr double kMiB = 1024.0 * 1024.0;

double now()
{
    return Clock::system().uptime();
}

struct Options {
    double fastMinutes = 10;
    double slowMinutes = 2;
    double marginMiB = 16;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        char* end = nullptr;
        const double value = std::strtod(argv[++i], &end);
        if (*end != '\0' || value < 0) return std::nullopt;
        if (name == "--fast-minutes") {
            options.fastMinutes = value;
        } else if (name == "--slow-minutes") {
            options.slowMinutes = value;
        } else if (name == "--margin-mb") {
            options.marginMiB = value;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

long residentBytes()
{
    return bench::processStatusBytes(::getpid(), "VmRSS");
}

// What the program holds through malloc, over every arena: beside the resident figure it tells
// memory that is kept (it grows with a leak or a queue) from free memory an arena keeps.
long heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

// The main thread of the session: serves the coordinator's queue in real time and, every
// 1/60 s, scrolls the picture and samples memory.
class SessionClock {
public:
    explicit SessionClock(ManualQueue& main) : main_(main), last_(now()) {}

    std::function<void()> onTick;

    // Moves virtual time at the pace of real time for `seconds`.
    void run(double seconds)
    {
        const double until = now() + seconds;
        double nextTick = now();
        while (now() < until) {
            main_.pumpIo(std::max(0.0, std::min(nextTick - now(), 0.002)));
            step();
            if (now() >= nextTick) {
                if (onTick) onTick();
                nextTick += kTick;
                if (nextTick < now()) nextTick = now() + kTick;
            }
        }
    }

    // Serves the queue and moves virtual time on quickly (the session start's pauses) until
    // `done` holds; false when it does not within the setup time.
    bool runUntil(const std::function<bool()>& done)
    {
        const double until = now() + kSetupSeconds;
        while (!done()) {
            if (now() > until) return false;
            main_.pumpIo(0.01);
            main_.advance(0.05);
        }
        last_ = now();
        return true;
    }

private:
    void step()
    {
        const double at = now();
        main_.advance(at - last_);
        last_ = at;
    }

    ManualQueue& main_;
    double last_;
};

struct Memory {
    long start = 0;
    long warm = 0;
    long peak = 0;
    long end = 0;
    long heapStart = 0;  // held through malloc
    long heapWarm = 0;
    long heapEnd = 0;
};

std::string mib(long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / kMiB);
    return text;
}

std::string ms(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
    return text;
}

void row(const std::string& name, const std::string& value, const std::string& verdict = "")
{
    std::printf("  %-52s %-22s %s\n", name.c_str(), value.c_str(), verdict.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s [--fast-minutes N] [--slow-minutes N] [--margin-mb N]\n", argv[0]);
        return 2;
    }
    const double fastSeconds = options->fastMinutes * 60;
    const double slowSeconds = options->slowMinutes * 60;

    testing::XorgDummyServer xorg;
    if (!xorg.running() || !xorg.useMainDisplay(testing::XorgDummyServer::k640x480)) {
        std::fprintf(stderr, "no dummy-driver X server\n%s\n", xorg.log().c_str());
        return 2;
    }

    bench::SessionMonitor monitor(static_cast<std::size_t>((fastSeconds + slowSeconds + kRecoverySeconds + 60) * kFps));
    sim::SimPlatform sim;
    Platform platform = sim.platform();
    platform.windowServer = std::make_shared<linux_desktop::X11WindowServer>(xorg.displayName());
    platform.screenCapture = std::make_shared<linux_desktop::X11ScreenCapture>(xorg.displayName());
    platform.powerManagement = std::make_shared<linux_desktop::X11PowerManagement>(xorg.displayName());
    auto compression = std::make_shared<bench::TimedCompressionService>();
    compression->onOutput = [&](double grabTime, const EncodedSample& sample) {
        monitor.encoded(grabTime, sample.data);
    };
    platform.compression = compression;

    ConnectionLog log;
    IoReactor reactor;
    ManualQueue main;
    SessionClock clock(main);
    auto serverQueue = std::make_shared<ThreadQueue>(DisplayServer::kQueueLabel);
    auto captureQueue = std::make_shared<ThreadQueue>(ScreenCapture::kQueueLabel);
    ThreadQueue phoneQueue("phone");
    Settings settings(platform);
    settings.setVideoQuality(VideoQuality::standard);
    std::shared_ptr<DisplayServer> server;
    auto makeServer = [&](DisplayServer::Handlers handlers) {
        return server = DisplayServer::make(serverQueue, {.port = 0, .host = "127.0.0.1"},
                                            DisplayServer::Services::of(platform, reactor, log), std::move(handlers));
    };
    auto display = ExtendedDisplay::make({platform, main, main, settings, makeServer, std::nullopt, captureQueue, log});
    display->restore();

    // The phone, remembered from an earlier pairing; it acks each video frame itself, at once or
    // (while `slow`) after a pause that also holds its reading back.
    std::atomic<bool> slow = false;
    // Set once the slow phase is over; the phone then marks where it reads at full speed again.
    std::atomic<bool> recovering = false;
    bool recoveryMarked = false;  // on the phone's queue
    std::atomic<bool> secured = false;
    double nextStall = 0;  // on the phone's queue
    std::shared_ptr<testing::PhoneApp> phone;
    phoneQueue.async([&] {
        phone = testing::PhoneApp::make(phoneQueue, {.ackVideo = false, .keepVideo = false, .identity = std::nullopt});
        phone->onSecure = [&](const std::string&) {
            secured = true;
            phone->sendHello({1179, 2556, 3, "Soak iPhone", "iPhone16,1", "A1B2", std::nullopt, std::nullopt});
        };
        phone->onFrame = [&](const WireReader::Frame& frame) {
            if (recovering && !recoveryMarked) {
                recoveryMarked = true;
                monitor.markRecovery();
            }
            monitor.received(frame);
            if (slow) {
                if (nextStall == 0) nextStall = now() + kSlowStallEvery;
                if (now() >= nextStall) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(kSlowStall));
                    nextStall = now() + kSlowStallEvery;
                }
                const double seconds = static_cast<double>(frame.payload.size()) / kSlowBytesPerSecond +
                                       (frame.type == WireType::video ? kSlowAckDelay : 0);
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            }
            if (frame.type == WireType::video) phone->sendAck();
        };
    });
    phoneQueue.drain();
    settings.setPairedPhones({PairedPhone{phone->publicKey(), "Soak iPhone", "iPhone16,1", Date{0}}});

    auto [macFd, phoneFd] = bench::loopbackPair(kWindow);
    if (macFd < 0) {
        std::fprintf(stderr, "no loopback connection\n");
        return 2;
    }
    auto connection = std::make_shared<testing::HeldSendConnection>(SocketConnection::adopt(reactor, macFd));
    connection->onSend = [&](bool hasCompletion) { monitor.handedOver(hasCompletion); };
    connection->onWritten = [&](const std::optional<ConnectionError>&) { monitor.written(); };
    phoneQueue.async([&, fd = phoneFd] { phone->start(SocketConnection::adopt(reactor, fd)); });
    server->accept(connection);

    if (!clock.runUntil([&] { return display->status() == Status::live && display->targetDisplay(); })) {
        std::fprintf(stderr, "the session did not start (secured: %d)\n", secured.load());
        return 2;
    }
    std::optional<Rect> area = platform.windowServer->bounds(*display->targetDisplay());
    if (!area) {
        std::fprintf(stderr, "the phone's display has no bounds\n");
        return 2;
    }
    bench::ScrollingPicture picture(xorg.displayName(), *area);
    if (!picture.ready()) {
        std::fprintf(stderr, "cannot draw on the phone's display\n");
        return 2;
    }

    // Memory is sampled once a second; the figures after warm-up are the ones judged.
    const double warmUpSeconds = std::min(60.0, fastSeconds / 4);
    Memory memory;
    memory.start = residentBytes();
    memory.heapStart = heapInUse();
    bool warm = false;
    const double started = now();
    double nextSample = started;
    clock.onTick = [&] {
        picture.scroll();
        monitor.changed(now());
        if (now() < nextSample) return;
        nextSample += 1;
        const long resident = residentBytes();
        // A line a minute, so that the shape of any growth shows.
        const int second = static_cast<int>(now() - started);
        if (second > 0 && second % 60 == 0) {
            std::printf("  %4d s  %s resident, %s in use\n", second, mib(resident).c_str(), mib(heapInUse()).c_str());
            std::fflush(stdout);
        }
        if (!warm && now() - started >= warmUpSeconds) {
            warm = true;
            memory.warm = resident;
            memory.heapWarm = heapInUse();
        }
        if (warm) memory.peak = std::max(memory.peak, resident);
    };

    std::printf("live on a %.0f x %.0f display; %.1f min fast, %.1f min slow\n", area->width, area->height,
                options->fastMinutes, options->slowMinutes);
    std::fflush(stdout);
    clock.run(fastSeconds);
    const bench::SessionMonitor::Progress afterFast = monitor.progress();
    slow = true;
    clock.run(slowSeconds);
    const bench::SessionMonitor::Progress afterSlow = monitor.progress();
    slow = false;
    const double slowEnded = now();
    recovering = true;
    clock.run(kRecoverySeconds);
    memory.end = residentBytes();
    memory.heapEnd = heapInUse();
    if (!warm) {
        memory.warm = memory.start;
        memory.heapWarm = memory.heapStart;
    }
    memory.peak = std::max(memory.peak, memory.end);
    const long highWater = bench::processStatusBytes(::getpid(), "VmHWM");
    const bench::SessionMonitor::Figures figures = monitor.figures();

    // The phone leaves; then the reference on an output of the same size.
    clock.onTick = nullptr;
    phoneQueue.async([&] { phone->close(); });
    phoneQueue.drain();
    const bool ended = clock.runUntil([&] { return display->status() == Status::off; });
    bench::ChangeSeries::Result reference;
    std::string referenceError;
    const int width = static_cast<int>(area->width);
    const int height = static_cast<int>(area->height);
    if (ended && bench::sizedOutput(xorg, width, height) != 0) {
        const Rect referenceArea{0, 0, area->width, area->height};
        bench::ScrollingPicture referencePicture(xorg.displayName(), referenceArea);
        bench::StampProbe probe(bench::ScrollingPicture::kStampLeft, bench::ScrollingPicture::kStampTop);
        bench::FfmpegPipeline ffmpeg(xorg.displayName(), referenceArea, kBitrate, probe);
        bench::ChangeSeries changes(referencePicture);
        if (referencePicture.ready() && ffmpeg.started()) {
            changes.warmUp(kReferenceWarmSeconds);
            reference = changes.run(probe, true, kReferenceFrames, kFps);
        }
        if (reference.toArrived.empty()) referenceError = ffmpeg.error();
    }
    display.reset();
    captureQueue->drain();

    const std::vector<double> fastLatencies(
        figures.latencies.begin(),
        figures.latencies.begin() + static_cast<long>(std::min(afterFast.latencySamples, figures.latencies.size())));
    const long growth = memory.end - memory.warm;
    const bool memoryFlat = static_cast<double>(growth) <= options->marginMiB * kMiB;
    const bool inOrder = figures.outOfOrder == 0 && figures.videoFrames > 0;
    const bool bounded = figures.overBound == 0;
    const bool resumedWithKey = figures.resumedWithKey == figures.congestions;
    // What the phone reads once it is fast again must decode: a key frame, the next frame of an
    // unbroken stream, or, after frames were lost, a key frame within one frame interval.
    bool recovered = false;
    if (figures.firstFrameAfterRecovery) {
        const std::optional<double> key = figures.firstKeyFrameAfterRecovery;
        recovered = figures.firstFrameAfterRecoveryIsKey || figures.lostBeforeFirstFrameAfterRecovery == 0 ||
                    (key && *key - *figures.firstFrameAfterRecovery <= kTick);
    }
    const double elapsed = now() - started;

    std::printf("\nsession soak: %.1f min fast + %.1f min slow + %.0f s recovery (%.0f s in all)\n",
                options->fastMinutes, options->slowMinutes, kRecoverySeconds, elapsed);
    row("resident memory at start", mib(memory.start));
    row("  after warm-up (" + std::to_string(static_cast<int>(warmUpSeconds)) + " s)", mib(memory.warm));
    row("  peak after warm-up (1 s samples)", mib(memory.peak));
    row("  high-water mark (VmHWM)", mib(highWater));
    row("  at the end", mib(memory.end),
        (memoryFlat ? "ok" : "FAIL") + std::string(" (growth ") + mib(growth) + ", margin " +
            mib(static_cast<long>(options->marginMiB * kMiB)) + ")");
    row("held through malloc at start / after warm-up / end",
        mib(memory.heapStart) + " / " + mib(memory.heapWarm) + " / " + mib(memory.heapEnd));
    row("messages to the phone", std::to_string(figures.messages));
    row("video frames delivered (key frames)",
        std::to_string(figures.videoFrames) + " (" + std::to_string(figures.keyFrames) + ")");
    auto perSecond = [](long frames, double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
        return std::string(text);
    };
    row("  per second, fast phone (key frames)",
        perSecond(afterFast.videoFrames, fastSeconds) + " (" + std::to_string(afterFast.keyFrames) + ")");
    row("  per second, slow phone (key frames)", perSecond(afterSlow.videoFrames - afterFast.videoFrames, slowSeconds) +
                                                     " (" + std::to_string(afterSlow.keyFrames - afterFast.keyFrames) +
                                                     ")");
    row("encoded frames never delivered", std::to_string(figures.droppedBeforeThePhone));
    row("video frames out of order", std::to_string(figures.outOfOrder), inOrder ? "ok" : "FAIL");
    row("max in flight at a hand-over (any message)", std::to_string(figures.maxInFlight));
    row("max in flight at a non-key frame (bound " + std::to_string(bench::SessionMonitor::kCongestedInFlight) + ")",
        std::to_string(figures.maxInFlightNonKey), bounded ? "ok" : "FAIL");
    row("runs of dropped frames (resumed with a key frame)",
        std::to_string(figures.congestions) + " (" + std::to_string(figures.resumedWithKey) + ")",
        resumedWithKey ? "ok" : "FAIL");
    if (figures.congestions > 0) {
        row("  slowest: first frame after a drop -> key frame", ms(figures.slowestKeyAfterDrop),
            figures.slowestKeyAfterDrop <= kTick ? "within one frame interval" : "later than one frame interval");
        row("  slowest: grab of first dropped -> grab of key", ms(figures.slowestDropToKey));
    }
    if (figures.firstFrameAfterRecovery) {
        const double first = *figures.firstFrameAfterRecovery;
        const long lost = figures.lostBeforeFirstFrameAfterRecovery;
        row("phone reading at full speed again", ms(*figures.recoveryAt - slowEnded) + " after the slow phase");
        row("  first video frame it reads",
            figures.firstFrameAfterRecoveryIsKey ? "key frame"
            : lost == 0                          ? "next frame, none lost"
                                                 : std::to_string(lost) + " lost before it",
            recovered ? "ok" : "FAIL");
        if (figures.firstKeyFrameAfterRecovery) {
            const double gap = *figures.firstKeyFrameAfterRecovery - first;
            row("  first key frame after it", ms(gap) + " later",
                gap <= kTick ? "within one frame interval"
                : lost == 0  ? "later (none needed: the stream is unbroken)"
                             : "later than one frame interval");
        } else {
            row("  first key frame after it", "none");
        }
    } else {
        row("first video frame after the slow phase", "none", "FAIL");
    }
    row("change -> last byte the phone read, fast p50", ms(bench::percentile(fastLatencies, 0.5)));
    row("  p99", ms(bench::percentile(fastLatencies, 0.99)));
    row("  whole run p50 / p99",
        ms(bench::percentile(figures.latencies, 0.5)) + " / " + ms(bench::percentile(figures.latencies, 0.99)));
    const bool referenceMeasured = !reference.toArrived.empty();
    row("ffmpeg pipeline change -> last byte read p50",
        referenceMeasured ? ms(bench::percentile(reference.toArrived, 0.5)) : "not measured: " + referenceError);
    row("  p99", referenceMeasured ? ms(bench::percentile(reference.toArrived, 0.99)) : "not measured");
    if (referenceMeasured) {
        row("  changes no picture showed", std::to_string(reference.unshown) + " of " + std::to_string(reference.drawn),
            reference.unshown == 0 ? "" : "the reference failed to show them");
    }
    std::fflush(stdout);

    phoneQueue.async([&] { phone.reset(); });
    phoneQueue.drain();
    return memoryFlat && inOrder && bounded && resumedWithKey && recovered ? 0 : 1;
}
