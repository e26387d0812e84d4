#pragma once

#include "base/Bytes.hpp"
#include "platform/PixelBuffer.hpp"
#include "support/AnnexBStream.hpp"

#include <memory>
#include <optional>
#include <vector>

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
}

namespace quarn::testing {

// A decoded picture in planar 4:2:0.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma;  // width x height
    std::vector<std::uint8_t> cb;    // (width + 1) / 2 x (height + 1) / 2
    std::vector<std::uint8_t> cr;
};

// The phone's side of the video stream: takes the config payloads and video frames as the
// encoder hands them on (parameter sets with 16-bit lengths; NAL units with 4-byte lengths),
// rebuilds the Annex B stream from them and decodes it with libavcodec.
class VideoDecoder {
public:
    explicit VideoDecoder(bool hevc);
    ~VideoDecoder();

    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // False when the payload is malformed.
    bool setConfig(const Bytes& payload);
    // The pictures that come out for this frame; empty when it does not decode.
    std::vector<DecodedPicture> decode(const Bytes& frame);

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    AnnexBStream stream_;
};

// Peak signal-to-noise ratio of the luma plane in decibels (infinity when identical).
double lumaPsnr(const PixelBuffer& original, const DecodedPicture& decoded);

}  // namespace quarn::testing
