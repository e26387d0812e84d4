/*
 * Decodes H.264 access units and records when each stamp number first showed. take() feeds the
 * decoder and drains it, reads the stamp from each picture and then files the result. The decoder,
 * frame and packet belong to the taking thread and are used without the lock; mutex_ guards only
 * the counts and results, which the other methods read from any thread.
 */
#include "support/StampProbe.hpp"

#include "base/Clock.hpp"
#include "support/FrameStamp.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

namespace quarn::bench {

namespace {
// Slice threads decode the slices of one frame side by side, adding no delay.
constexpr int kDecoderThreads = 4;
}  // namespace

StampProbe::StampProbe(int left, int top) : left_(left), top_(top)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_ = avcodec_alloc_context3(codec);
    context_->thread_count = kDecoderThreads;
    context_->thread_type = FF_THREAD_SLICE;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context_, codec, nullptr);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
}

StampProbe::~StampProbe()
{
    avcodec_free_context(&context_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
}

void StampProbe::take(const std::uint8_t* data, std::size_t size, double arrived)
{
    {
        std::lock_guard lock(mutex_);
        bytes_ += static_cast<long long>(size);
    }
    // The decoder may read a little past the data, so the bytes are copied into a packet with the
    // padding libavcodec requires.
    if (av_new_packet(packet_, static_cast<int>(size)) < 0) return;
    std::copy_n(data, size, packet_->data);
    const int sent = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    if (sent < 0) return;
    // Draining until no picture is left makes room for the next packet.
    while (avcodec_receive_frame(context_, picture_) == 0) {
        const double decoded = Clock::system().uptime();
        std::optional<int> number;
        const int drawnWidth = drawnWidth_;
        // A 1000-pixel-wide picture of a 2000-pixel-wide drawing gives 0.5, so the stamp is looked
        // for at half its offsets and size.
        const double scale = drawnWidth > 0 ? static_cast<double>(picture_->width) / drawnWidth : 1.0;
        if (picture_->width >= (left_ + FrameStamp::kSide) * scale &&
            picture_->height >= (top_ + FrameStamp::kSide) * scale) {
            number = FrameStamp::read(picture_->data[0], static_cast<std::size_t>(picture_->linesize[0]), left_, top_,
                                      scale);
        }
        av_frame_unref(picture_);
        std::lock_guard lock(mutex_);
        ++pictures_;
        latest_ = number;
        // Keeps the times of the first picture with this number; later ones showing it again
        // change nothing.
        if (number) seen_.try_emplace(*number, Seen{arrived, decoded});
    }
}

void StampProbe::clear()
{
    std::lock_guard lock(mutex_);
    seen_.clear();
    bytes_ = 0;
    pictures_ = 0;
}

std::map<int, StampProbe::Seen> StampProbe::seen() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

long long StampProbe::bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

long StampProbe::pictures() const
{
    std::lock_guard lock(mutex_);
    return pictures_;
}

bool StampProbe::showed(int number) const
{
    std::lock_guard lock(mutex_);
    return seen_.count(number) > 0;
}

std::optional<int> StampProbe::latest() const
{
    std::lock_guard lock(mutex_);
    return latest_;
}

}  // namespace quarn::bench
