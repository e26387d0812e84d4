/*
 * Computes each luma and chroma sample from its position and the frame index alone, so the same
 * frame and size always give the same picture.
 */
#include "platform/sim/TestPattern.hpp"

#include <cstdint>

namespace quarn::sim {

namespace {

// A triangle wave over 0...span, continuous so the picture has no hard edges.
int triangle(int t, int span)
{
    // The remainder of a negative t is negative, as happens with 2 * y - shift, so a period is
    // added before reducing again.
    t = ((t % (2 * span)) + 2 * span) % (2 * span);
    // With span 220, t = 219 and 220 both give 219, and 439 and 440 both give 0.
    return t < span ? t : 2 * span - 1 - t;
}

constexpr int kLumaSpan = 220;    // 16...235
constexpr int kChromaSpan = 225;  // 16...240

}  // namespace

void drawTestPattern(PixelBuffer& buffer, int frameIndex)
{
    int shift = frameIndex * 3;
    int boxSide = buffer.width() / 4;
    // The box stays inside the picture: at width 640 it is 160 wide, and its left edge runs from 0
    // to 480, then wraps.
    int boxLeft = (frameIndex * 2) % (buffer.width() - boxSide + 1);
    int boxTop = buffer.height() / 3;
    for (int y = 0; y < buffer.height(); ++y) {
        std::uint8_t* row = buffer.luma() + static_cast<std::size_t>(y) * buffer.lumaStride();
        bool boxRow = y >= boxTop && y < boxTop + boxSide;
        for (int x = 0; x < buffer.width(); ++x) {
            bool inBox = boxRow && x >= boxLeft && x < boxLeft + boxSide;
            row[x] = static_cast<std::uint8_t>(inBox ? 180 : 16 + triangle(x + 2 * y + shift, kLumaSpan));
        }
    }
    for (int y = 0; y < buffer.chromaHeight(); ++y) {
        std::uint8_t* row = buffer.chroma() + static_cast<std::size_t>(y) * buffer.chromaStride();
        // Chroma has half the resolution, so doubled coordinates match the luma box.
        bool boxRow = 2 * y >= boxTop && 2 * y < boxTop + boxSide;
        for (int x = 0; x < buffer.chromaWidth(); ++x) {
            bool inBox = boxRow && 2 * x >= boxLeft && 2 * x < boxLeft + boxSide;
            row[2 * x] = static_cast<std::uint8_t>(inBox ? 128 : 16 + triangle(3 * x + shift, kChromaSpan));
            row[2 * x + 1] = static_cast<std::uint8_t>(inBox ? 128 : 16 + triangle(2 * y - shift, kChromaSpan));
        }
    }
}

}  // namespace quarn::sim
