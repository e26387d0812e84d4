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
#include "platform/ffmpeg/FfmpegCompressionService.hpp"
#include "platform/ffmpeg/FfmpegEncoder.hpp"
#include "platform/linux/X11ScreenCapture.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/HeldSendConnection.hpp"
#include "support/LoopbackListener.hpp"
#include "support/PhoneApp.hpp"
#include "support/XorgDummyServer.hpp"
#include "transport/DisplayServer.hpp"
#include "transport/net/SocketConnection.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

namespace {

using namespace quarn;
using SteadyClock = std::chrono::steady_clock;

constexpr int kWidth = 1178;
constexpr int kHeight = 2556;
constexpr int kFps = 60;
// The bitrate a capture starts at over Wi-Fi with the automatic quality (half the ceiling).
constexpr std::int64_t kBitrate = 10'000'000;
constexpr int kFrames = 600;
constexpr int kScrollRows = 8;  // the picture moves up this far every frame
constexpr double kSettleSeconds = 5;

double now()
{
    return Clock::system().uptime();
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// A desktop-like picture: a soft gradient with lines of small dark marks, as text would be.
std::vector<std::uint32_t> documentPicture()
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y) {
        bool textLine = (y / 16) % 3 != 2 && y % 16 < 11;
        for (int x = 0; x < kWidth; ++x) {
            std::uint32_t shade = 200 + static_cast<std::uint32_t>((x + y) % 40);
            std::uint32_t pixel = shade << 16 | (shade - 10) << 8 | (shade - 30);
            if (textLine && x > 40 && x < kWidth - 40 && random() % 5 == 0) pixel = 0x202020;
            pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = pixel;
        }
    }
    return pixels;
}

// The X server with one output of the phone's size, showing a picture that scrolls on demand.
class ScrollingScreen {
public:
    explicit ScrollingScreen(testing::XorgDummyServer& server) : picture_(documentPicture())
    {
        // 60 Hz timings do not matter to the dummy driver; only the size does.
        if (!server.xrandr({"--newmode", "phone", "200", std::to_string(kWidth), std::to_string(kWidth + 8),
                            std::to_string(kWidth + 16), std::to_string(kWidth + 24), std::to_string(kHeight),
                            std::to_string(kHeight + 1), std::to_string(kHeight + 2), std::to_string(kHeight + 3)}) ||
            !server.xrandr({"--addmode", "DUMMY0", "phone"}) ||
            !server.xrandr({"--output", "DUMMY0", "--mode", "phone", "--pos", "0x0"})) {
            return;
        }
        x_ = XOpenDisplay(server.displayName().c_str());
        if (!x_) return;
        root_ = DefaultRootWindow(x_);
        gc_ = XCreateGC(x_, root_, 0, nullptr);
        XImage* image = XCreateImage(x_, DefaultVisual(x_, DefaultScreen(x_)), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(picture_.data()), kWidth, kHeight, 32, kWidth * 4);
        XPutImage(x_, root_, gc_, image, 0, 0, 0, 0, kWidth, kHeight);
        image->data = nullptr;
        XDestroyImage(image);
        XSync(x_, False);
        output_ = outputNamed("DUMMY0");
    }

    ~ScrollingScreen()
    {
        if (!x_) return;
        XFreeGC(x_, gc_);
        XCloseDisplay(x_);
    }

    bool ready() const { return x_ && output_ != 0; }
    std::uint32_t output() const { return output_; }

    // Moves the picture up and brings in the next rows at the bottom, as scrolling a document does.
    void scroll()
    {
        XCopyArea(x_, root_, root_, gc_, 0, kScrollRows, kWidth, kHeight - kScrollRows, 0, 0);
        int firstRow = (next_ * kScrollRows) % (kHeight - kScrollRows);
        ++next_;
        XImage* rows = XCreateImage(x_, DefaultVisual(x_, DefaultScreen(x_)), 24, ZPixmap, 0,
                                    reinterpret_cast<char*>(picture_.data() + static_cast<std::size_t>(firstRow) * kWidth),
                                    kWidth, kScrollRows, 32, kWidth * 4);
        XPutImage(x_, root_, gc_, rows, 0, 0, 0, kHeight - kScrollRows, kWidth, kScrollRows);
        rows->data = nullptr;
        XDestroyImage(rows);
        XSync(x_, False);
    }

private:
    std::uint32_t outputNamed(const char* name)
    {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, root_);
        std::uint32_t found = 0;
        for (int i = 0; resources && i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(x_, resources, resources->outputs[i]);
            if (info && std::string(info->name, static_cast<std::size_t>(info->nameLen)) == name) {
                found = static_cast<std::uint32_t>(resources->outputs[i]);
            }
            if (info) XRRFreeOutputInfo(info);
        }
        if (resources) XRRFreeScreenResources(resources);
        return found;
    }

    std::vector<std::uint32_t> picture_;
    ::Display* x_ = nullptr;
    ::Window root_ = 0;
    GC gc_{};
    std::uint32_t output_ = 0;
    int next_ = 0;
};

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

// The reference: grab, conversion and encode by hand on the calling thread.
class DirectPath {
public:
    explicit DirectPath(const std::string& displayName)
    {
        x_ = XOpenDisplay(displayName.c_str());
        if (!x_ || !XShmQueryExtension(x_)) return;
        image_ = XShmCreateImage(x_, DefaultVisual(x_, DefaultScreen(x_)), 24, ZPixmap, nullptr, &segment_, kWidth,
                                 kHeight);
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * kHeight,
                                IPC_CREAT | 0600);
        segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        XShmAttach(x_, &segment_);
        XSync(x_, False);
        shmctl(segment_.shmid, IPC_RMID, nullptr);

        scaler_ = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR0, kWidth, kHeight, AV_PIX_FMT_NV12, SWS_BILINEAR,
                                 nullptr, nullptr, nullptr);
        sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                                 0, 1 << 16, 1 << 16);
        CompressionSettings settings{kWidth, kHeight, VideoCodec::h264, kFps, kBitrate};
        const AVCodec* codec = ffmpeg::FfmpegEncoder::softwareEncoder(VideoCodec::h264);
        context_ = avcodec_alloc_context3(codec);
        ffmpeg::FfmpegEncoder::configure(context_, settings, false);
        context_->pix_fmt = AV_PIX_FMT_NV12;
        frame_ = av_frame_alloc();
        frame_->format = AV_PIX_FMT_NV12;
        frame_->width = kWidth;
        frame_->height = kHeight;
        av_frame_get_buffer(frame_, 64);
        packet_ = av_packet_alloc();
        ready_ = scaler_ && avcodec_open2(context_, codec, nullptr) == 0;
    }

    ~DirectPath()
    {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
        sws_freeContext(scaler_);
        if (image_) {
            XShmDetach(x_, &segment_);
            shmdt(segment_.shmaddr);
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        if (x_) XCloseDisplay(x_);
    }

    bool ready() const { return ready_; }

    // Seconds from the grab to the encoded packet; none when no packet came out.
    std::optional<double> frame(int index)
    {
        double begin = now();
        XShmGetImage(x_, DefaultRootWindow(x_), image_, 0, 0, AllPlanes);
        const std::uint8_t* source[] = {reinterpret_cast<std::uint8_t*>(image_->data), nullptr, nullptr, nullptr};
        const int sourceStrides[] = {image_->bytes_per_line, 0, 0, 0};
        sws_scale(scaler_, source, sourceStrides, 0, kHeight, frame_->data, frame_->linesize);
        frame_->pts = index;
        frame_->pict_type = index == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        avcodec_send_frame(context_, frame_);
        bool out = false;
        while (avcodec_receive_packet(context_, packet_) == 0) {
            benchmark::DoNotOptimize(packet_->data);
            av_packet_unref(packet_);
            out = true;
        }
        if (!out) return std::nullopt;
        return now() - begin;
    }

private:
    ::Display* x_ = nullptr;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool ready_ = false;
};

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

    private:
        std::shared_ptr<CaptureStream> inner_;
        std::atomic<int>& captured_;
    };

    std::shared_ptr<ScreenCaptureService> inner_;
};

// Passes frames to libavcodec's sessions and tells, on the output thread, the presentation time
// (the grab time) of the frame whose output is being handed on.
class TimedCompressionService final : public CompressionService {
public:
    std::shared_ptr<CompressionSession> makeSession(const CompressionSettings& settings) override
    {
        auto inner = inner_.makeSession(settings);
        return inner ? std::make_shared<Session>(std::move(inner)) : nullptr;
    }

    // The grab time of the frame being handed to the encoder's output callbacks.
    static thread_local double outputGrabTime;

private:
    class Session final : public CompressionSession {
    public:
        explicit Session(std::shared_ptr<CompressionSession> inner) : inner_(std::move(inner)) {}
        void encodeFrame(std::shared_ptr<const PixelBuffer> frame, double presentationTime, bool forceKeyFrame,
                         OutputHandler output) override
        {
            inner_->encodeFrame(std::move(frame), presentationTime, forceKeyFrame,
                                [presentationTime, output = std::move(output)](EncodedSample sample) {
                                    outputGrabTime = presentationTime;
                                    output(std::move(sample));
                                });
        }
        void setAverageBitrate(std::int64_t bitsPerSecond) override { inner_->setAverageBitrate(bitsPerSecond); }
        void invalidate() override { inner_->invalidate(); }

    private:
        std::shared_ptr<CompressionSession> inner_;
    };

    ffmpeg::FfmpegCompressionService inner_;
};
thread_local double TimedCompressionService::outputGrabTime = 0;

// A connected pair of non-blocking loopback TCP sockets: the Mac's end and the phone's end.
std::pair<int, int> loopbackPair()
{
    testing::LoopbackListener listener;
    int phone = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port());
    if (::connect(phone, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {-1, -1};
    int mac = listener.acceptNow().release();
    for (int fd : {phone, mac}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return {mac, phone};
}

// What the display server wrote, in order: a config record or the video record of a frame.
struct Written {
    bool isVideo = false;
    double grabbed = 0;
};

void BM_CaptureToSealedRecord(benchmark::State& state)
{
    testing::XorgDummyServer xorg;
    ScrollingScreen screen(xorg);
    if (!xorg.running() || !screen.ready()) {
        state.SkipWithError("no dummy-driver X server with a phone-sized output");
        return;
    }
    sim::SimPlatform sim;
    Platform platform = sim.platform();
    platform.compression = std::make_shared<TimedCompressionService>();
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
        auto [macFd, phoneFd] = loopbackPair();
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
                pending.push_back({true, TimedCompressionService::outputGrabTime});
            }
            server->sendVideo(std::move(payload), isKey);
        };
        server->onNeedKeyFrame = [weak = std::weak_ptr<VideoEncoder>(encoder)] {
            if (auto e = weak.lock()) e->requestKeyFrame();
        };
        auto capture = ScreenCapture::start(
            screen.output(), kWidth, kHeight, encoder,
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

        DirectPath direct(xorg.displayName());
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
        double ourMedian = percentile(ours, 0.5);
        double directMedian = percentile(reference, 0.5);
        state.SetIterationTime(ourMedian * static_cast<double>(ours.size()));
        state.counters["ours_p50_ms"] = ourMedian * 1000;
        state.counters["ours_p99_ms"] = percentile(ours, 0.99) * 1000;
        state.counters["direct_p50_ms"] = directMedian * 1000;
        state.counters["direct_p99_ms"] = percentile(reference, 0.99) * 1000;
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
