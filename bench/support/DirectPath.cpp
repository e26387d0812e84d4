/*
 * Times one screen grab after another through shared memory, BGRX to NV12 conversion and H.264
 * encoding, all on the caller's thread. The constructor builds the whole chain and sets ready_ as
 * its last step. frame() then reuses the same image, frame and packet for each call, so calls must
 * not overlap. It checks none of the pointers, so call it only when ready() is true.
 */
#include "support/DirectPath.hpp"

#include "base/Clock.hpp"
#include "platform/ffmpeg/FfmpegEncoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <sys/ipc.h>
#include <sys/shm.h>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace quarn::bench {

struct DirectPath::Tools {
    ::Display* x = nullptr;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    int left = 0;
    int top = 0;
    int height = 0;
    SwsContext* scaler = nullptr;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

DirectPath::DirectPath(const std::string& displayName, Rect area, int fps, std::int64_t bitrate)
    : tools_(std::make_unique<Tools>())
{
    Tools& t = *tools_;
    t.left = static_cast<int>(area.x);
    t.top = static_cast<int>(area.y);
    t.height = static_cast<int>(area.height);
    const int width = static_cast<int>(area.width);
    t.x = XOpenDisplay(displayName.c_str());
    // Leaving here keeps ready_ false and the later members null. The destructor copes with that:
    // the libav free functions accept null, and the image and the connection are tested first.
    if (!t.x || !XShmQueryExtension(t.x)) return;
    t.image = XShmCreateImage(t.x, DefaultVisual(t.x, DefaultScreen(t.x)), 24, ZPixmap, nullptr, &t.segment,
                             static_cast<unsigned>(width), static_cast<unsigned>(t.height));
    // Sized by the image's own line length, which may include padding: 1920 x 1080 at 7680 bytes a
    // line takes 8,294,400 bytes.
    t.segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(t.image->bytes_per_line) * t.height,
                            IPC_CREAT | 0600);
    t.segment.shmaddr = t.image->data = static_cast<char*>(shmat(t.segment.shmid, nullptr, 0));
    XShmAttach(t.x, &t.segment);
    // The server has to handle the attach request before the segment is marked for removal below.
    // Once marked, the kernel frees it with the last detach, even if the process dies early.
    XSync(t.x, False);
    shmctl(t.segment.shmid, IPC_RMID, nullptr);

    t.scaler = sws_getContext(width, t.height, AV_PIX_FMT_BGR0, width, t.height, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr,
                             nullptr, nullptr);
    // Full-range RGB in (1), video-range BT.709 out (0); brightness 0, with contrast and
    // saturation at 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(t.scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    CompressionSettings settings{width, t.height, VideoCodec::h264, fps, bitrate};
    const AVCodec* codec = ffmpeg::FfmpegEncoder::softwareH264Encoder();
    t.context = avcodec_alloc_context3(codec);
    ffmpeg::FfmpegEncoder::configure(t.context, settings, false);
    // Set after configure(), so that NV12, the scaler's output, holds whatever format was chosen
    // there.
    t.context->pix_fmt = AV_PIX_FMT_NV12;
    t.frame = av_frame_alloc();
    t.frame->format = AV_PIX_FMT_NV12;
    t.frame->width = width;
    t.frame->height = t.height;
    av_frame_get_buffer(t.frame, 64);
    t.packet = av_packet_alloc();
    ready_ = t.scaler && avcodec_open2(t.context, codec, nullptr) == 0;
}

DirectPath::~DirectPath()
{
    Tools& t = *tools_;
    av_packet_free(&t.packet);
    av_frame_free(&t.frame);
    avcodec_free_context(&t.context);
    sws_freeContext(t.scaler);
    if (t.image) {
        // The server lets go of the segment before this process unmaps it, and the connection
        // closes last because the detach needs it.
        XShmDetach(t.x, &t.segment);
        shmdt(t.segment.shmaddr);
        t.image->data = nullptr;
        XDestroyImage(t.image);
    }
    if (t.x) XCloseDisplay(t.x);
}

std::optional<double> DirectPath::frame(int index)
{
    Tools& t = *tools_;
    double begin = Clock::system().uptime();
    XShmGetImage(t.x, DefaultRootWindow(t.x), t.image, t.left, t.top, AllPlanes);
    const std::uint8_t* source[] = {reinterpret_cast<std::uint8_t*>(t.image->data), nullptr, nullptr, nullptr};
    const int sourceStrides[] = {t.image->bytes_per_line, 0, 0, 0};
    sws_scale(t.scaler, source, sourceStrides, 0, t.height, t.frame->data, t.frame->linesize);
    // The index serves as the timestamp, so it must rise from call to call. Index 0 also forces a
    // key frame; later ones leave the choice to the encoder.
    t.frame->pts = index;
    t.frame->pict_type = index == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    avcodec_send_frame(t.context, t.frame);
    bool out = false;
    // Takes out every packet that is ready, so that the encoder can accept the next frame. The
    // bytes are dropped, as only the time counts.
    while (avcodec_receive_packet(t.context, t.packet) == 0) {
        av_packet_unref(t.packet);
        out = true;
    }
    if (!out) return std::nullopt;
    return Clock::system().uptime() - begin;
}

}  // namespace quarn::bench
