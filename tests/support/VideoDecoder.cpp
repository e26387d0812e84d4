#include "support/VideoDecoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <limits>

namespace quarn::testing {

namespace {

const Bytes kStartCode = {0, 0, 0, 1};

void appendUnit(Bytes& stream, const Bytes& unit)
{
    stream.insert(stream.end(), kStartCode.begin(), kStartCode.end());
    stream.insert(stream.end(), unit.begin(), unit.end());
}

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

std::optional<std::vector<Bytes>> VideoDecoder::parseConfig(const Bytes& payload)
{
    if (payload.empty()) return std::nullopt;
    std::vector<Bytes> sets;
    std::size_t at = 1;
    for (int i = 0; i < payload[0]; ++i) {
        if (at + 2 > payload.size()) return std::nullopt;
        std::size_t length = static_cast<std::size_t>(payload[at] << 8 | payload[at + 1]);
        at += 2;
        if (at + length > payload.size()) return std::nullopt;
        sets.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(at),
                          payload.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    if (at != payload.size()) return std::nullopt;
    return sets;
}

std::optional<std::vector<Bytes>> VideoDecoder::parseFrame(const Bytes& frame)
{
    std::vector<Bytes> units;
    std::size_t at = 0;
    while (at < frame.size()) {
        if (at + 4 > frame.size()) return std::nullopt;
        std::size_t length = static_cast<std::size_t>(frame[at]) << 24 | static_cast<std::size_t>(frame[at + 1]) << 16 |
                             static_cast<std::size_t>(frame[at + 2]) << 8 | frame[at + 3];
        at += 4;
        if (length > frame.size() - at) return std::nullopt;
        units.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(at),
                           frame.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return units;
}

bool VideoDecoder::setConfig(const Bytes& payload)
{
    auto sets = parseConfig(payload);
    if (!sets) return false;
    parameterSets_ = std::move(*sets);
    configPending_ = true;
    return true;
}

std::vector<DecodedPicture> VideoDecoder::decode(const Bytes& frame)
{
    std::vector<DecodedPicture> pictures;
    auto units = parseFrame(frame);
    if (!units) return pictures;
    Bytes stream;
    if (configPending_) {
        for (const Bytes& set : parameterSets_) appendUnit(stream, set);
        configPending_ = false;
    }
    for (const Bytes& unit : *units) appendUnit(stream, unit);
    if (av_new_packet(packet_, static_cast<int>(stream.size())) < 0) return pictures;
    std::copy(stream.begin(), stream.end(), packet_->data);
    int sent = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    if (sent < 0) return pictures;
    while (avcodec_receive_frame(context_, picture_) == 0) {
        DecodedPicture picture;
        picture.width = picture_->width;
        picture.height = picture_->height;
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
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace quarn::testing
