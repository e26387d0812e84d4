#pragma once

#include "platform/PixelBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

struct SwsContext;

namespace quarn::ffmpeg {

// Turns 32-bit BGRA pictures (B, G, R, unused, as an X server of depth 24 lays them out on a
// little-endian machine) into PixelBuffer's 4:2:0 at BT.709 video range, scaled to the target
// size when the source differs (the picture is stretched to fill it). Each call gives a new
// buffer, since buffers are handed on by reference.
//
// Contract: one thread at a time (the scaler keeps state between calls).
class BgraConverter {
public:
    // `targetWidth` and `targetHeight` as PixelBuffer supports them.
    BgraConverter(int targetWidth, int targetHeight);
    ~BgraConverter();

    BgraConverter(const BgraConverter&) = delete;
    BgraConverter& operator=(const BgraConverter&) = delete;

    // None when the source size is not supported or the conversion fails.
    std::shared_ptr<PixelBuffer> convert(const std::uint8_t* bgra, std::size_t stride, int width, int height);

private:
    int targetWidth_;
    int targetHeight_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    SwsContext* context_ = nullptr;
};

}  // namespace quarn::ffmpeg
