/*
 * Turns encoded H.264 or HEVC frames into planar pictures and measures how far a picture's luma
 * strays from its source. Parameter sets go straight to `stream_`; `decode` has `stream_` rebuild
 * each frame, sends the result as one packet and drains the pictures that are ready. The context,
 * picture and packet are made once and reused, and the codec keeps state between calls, so one
 * decoder follows one stream in order.
 */
#include "support/VideoDecoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <limits>

namespace quarn::testing {

namespace {

// Drops the padding that `stride` may leave after each row, so that sample (x, y) ends up at y *
// width + x. With width 5 and stride 32, row 2 is read from byte 64 and written from byte 10.
void copyPlane(std::vector<std::uint8_t>& out, const std::uint8_t* data, int stride, int width, int height)
{
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        std::copy(row, row + width, out.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
}

}  // namespace

VideoDecoder::VideoDecoder(bool hevc)
{
    const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    context_ = avcodec_alloc_context3(codec);
    // Frame threading would hold pictures back for later calls; one thread with the low-delay flag
    // avoids that delay.
    context_->thread_count = 1;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context_, codec, nullptr);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
}

VideoDecoder::~VideoDecoder()
{
    avcodec_free_context(&context_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
}

bool VideoDecoder::setConfig(const Bytes& payload)
{
    return stream_.setConfig(payload);
}

std::vector<DecodedPicture> VideoDecoder::decode(const Bytes& frame)
{
    std::vector<DecodedPicture> pictures;
    std::optional<Bytes> stream = stream_.frame(frame);
    if (!stream) return pictures;
    // Allocates the zeroed padding behind the data that libavcodec's bit readers may run into,
    // which the vector's own storage lacks.
    if (av_new_packet(packet_, static_cast<int>(stream->size())) < 0) return pictures;
    std::copy(stream->begin(), stream->end(), packet_->data);
    int sent = avcodec_send_packet(context_, packet_);
    // The codec holds its own reference to what it accepted, so ours is dropped here, before the
    // error return, on both paths.
    av_packet_unref(packet_);
    if (sent < 0) return pictures;
    // One packet can yield no picture or several. Any nonzero result ends the loop, be it a call
    // for more input or an error, and pictures already taken are kept.
    while (avcodec_receive_frame(context_, picture_) == 0) {
        DecodedPicture picture;
        picture.width = picture_->width;
        picture.height = picture_->height;
        // Rounded up, so an odd edge still has chroma: 5 luma columns go with 3 chroma columns.
        int chromaWidth = (picture.width + 1) / 2, chromaHeight = (picture.height + 1) / 2;
        copyPlane(picture.luma, picture_->data[0], picture_->linesize[0], picture.width, picture.height);
        copyPlane(picture.cb, picture_->data[1], picture_->linesize[1], chromaWidth, chromaHeight);
        copyPlane(picture.cr, picture_->data[2], picture_->linesize[2], chromaWidth, chromaHeight);
        pictures.push_back(std::move(picture));
        av_frame_unref(picture_);
    }
    return pictures;
}

double lumaPsnr(const PixelBuffer& original, const DecodedPicture& decoded)
{
    // A size mismatch scores 0 dB, the same as the worst possible match.
    if (original.width() != decoded.width || original.height() != decoded.height) return 0;
    double squared = 0;
    for (int y = 0; y < decoded.height; ++y) {
        const std::uint8_t* row = original.luma() + static_cast<std::size_t>(y) * original.lumaStride();
        for (int x = 0; x < decoded.width; ++x) {
            double d = double(row[x]) - decoded.luma[static_cast<std::size_t>(y) * decoded.width + x];
            squared += d * d;
        }
    }
    double mse = squared / (double(decoded.width) * decoded.height);
    if (mse == 0) return std::numeric_limits<double>::infinity();
    // 255 is the peak of an 8-bit sample. If every sample is off by 5, the mean square is 25 and
    // the result about 34.15 dB.
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace quarn::testing
