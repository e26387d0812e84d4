/*
 * Runs ffmpeg as a child process that sends its video back over a loopback TCP connection, and
 * reads that stream on a thread of its own. The constructor listens first, then starts the child
 * with the port in its output address, then starts the thread. read() accepts the one connection,
 * unpacks the stream and gives each packet with its arrival time to the probe. The destructor ends
 * the child before it joins the thread, and the probe must live until then.
 */
#include "support/FfmpegPipeline.hpp"

#include "base/Clock.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace quarn::bench {

namespace {

// How long ffmpeg gets to connect, and to end when asked.
constexpr int kConnectMilliseconds = 20'000;
constexpr double kEndSeconds = 5;
constexpr int kReadBufferBytes = 64 * 1024;
// ffmpeg's x264 encodes with as many slices as threads.
constexpr const char* kSliceThreads = "4";

// The read callback libavformat calls; `opaque` points to the socket variable in read(). A closed
// connection (0) and a failed read (-1) both become AVERROR_EOF, because a callback must not
// return 0 for the end. Either way the packet loop ends.
int readSocket(void* opaque, std::uint8_t* buffer, int size)
{
    const ssize_t got = ::read(*static_cast<int*>(opaque), buffer, static_cast<std::size_t>(size));
    return got > 0 ? static_cast<int>(got) : AVERROR_EOF;
}

}  // namespace

FfmpegPipeline::FfmpegPipeline(const std::string& displayName, Rect area, std::int64_t bitsPerSecond, StampProbe& probe)
{
    // Close-on-exec keeps the listening socket out of the ffmpeg child.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is still 0, so bind() lets the kernel pick a free one and
    // getsockname() writes it back for the output address below. As the socket already listens,
    // ffmpeg may connect before the reader thread gets to accept.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        readError_ = "no listening socket";
        return;
    }
    const std::string size =
        std::to_string(static_cast<int>(area.width)) + "x" + std::to_string(static_cast<int>(area.height));
    // For an area of 1920 x 1080 at (1920, 0) on display ":7", the size is "1920x1080" and the
    // input ":7+1920,0".
    const std::string input =
        displayName + "+" + std::to_string(static_cast<int>(area.x)) + "," + std::to_string(static_cast<int>(area.y));
    const std::string output = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    ffmpeg_ = std::make_unique<testing::ChildProcess>(kFfmpeg,
                                                      std::vector<std::string>{"-hide_banner",
                                                                               "-loglevel",
                                                                               "error",
                                                                               "-nostdin",
                                                                               "-f",
                                                                               "x11grab",
                                                                               "-framerate",
                                                                               "60",
                                                                               "-video_size",
                                                                               size,
                                                                               "-i",
                                                                               input,
                                                                               "-c:v",
                                                                               "libx264",
                                                                               "-preset",
                                                                               "ultrafast",
                                                                               "-tune",
                                                                               "zerolatency",
                                                                               "-threads",
                                                                               kSliceThreads,
                                                                               "-b:v",
                                                                               std::to_string(bitsPerSecond),
                                                                               "-pix_fmt",
                                                                               "yuv420p",
                                                                               "-f",
                                                                               "nut",
                                                                               "-flush_packets",
                                                                               "1",
                                                                               output},
                                                      std::vector<std::pair<std::string, std::string>>{});
    // Started last, when the members it uses are set. It holds the probe by reference.
    reader_ = std::thread([this, &probe] { read(probe); });
}

FfmpegPipeline::~FfmpegPipeline()
{
    // The order matters: the flag stops the loop after the packet in hand, and SIGINT makes ffmpeg
    // finish and close its connection, which wakes a read that is blocked on it. The listener
    // closes only after the join, since the thread may still be polling it.
    stopping_ = true;
    if (ffmpeg_) {
        ffmpeg_->signal(SIGINT);
        ffmpeg_->waitForExit(kEndSeconds);
    }
    if (reader_.joinable()) reader_.join();
    if (listener_ >= 0) ::close(listener_);
}

std::string FfmpegPipeline::error() const
{
    return readError_ + (ffmpeg_ ? " " + ffmpeg_->output() : std::string());
}

void FfmpegPipeline::read(StampProbe& probe)
{
    // The limit also bounds the destructor's join when ffmpeg never connects: the thread gives up
    // after 20 seconds.
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, kConnectMilliseconds) != 1) {
        readError_ = "ffmpeg did not connect";
        return;
    }
    int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) return;
    // Has to come from av_malloc, because libavformat may replace the buffer with another one.
    // That is why the end of this function frees io->buffer and not this pointer.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferBytes));
    // The context keeps the address of the local `socket`, so it must not outlive this call. With
    // no seek callback the stream is read strictly forward.
    AVIOContext* io = avio_alloc_context(buffer, kReadBufferBytes, 0, &socket, readSocket, nullptr, nullptr);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    // The custom I/O flag leaves `io` to this function when the format is closed; the other cuts
    // the buffering libavformat does while it opens a stream.
    format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOBUFFER;
    // The format is named, so no bytes are spent on guessing it.
    if (avformat_open_input(&format, nullptr, av_find_input_format("nut"), nullptr) == 0 && format->nb_streams > 0) {
        const AVCodecParameters* parameters = format->streams[0]->codecpar;
        // The parameter sets travel in the header; the decoder gets them with the first frame.
        std::vector<std::uint8_t> unit(parameters->extradata, parameters->extradata + parameters->extradata_size);
        AVPacket* packet = av_packet_alloc();
        while (!stopping_ && av_read_frame(format, packet) == 0) {
            // Taken before the copy and the probe's work, so that neither counts as delay.
            const double arrived = Clock::system().uptime();
            unit.insert(unit.end(), packet->data, packet->data + packet->size);
            probe.take(unit.data(), unit.size(), arrived);
            // Only the first unit carries the header's bytes: with 40 bytes of extradata and a
            // first packet of 9000, the probe gets 9040 bytes, and afterwards each packet alone.
            unit.clear();
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
    } else {
        readError_ = "the stream does not open";
        // A failed open has already freed the context and set the pointer to null, which this call
        // accepts. It has work to do when the stream opened but holds no streams.
        avformat_free_context(format);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    ::close(socket);
}

}  // namespace quarn::bench
