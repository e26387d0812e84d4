#pragma once

#include "platform/PixelBuffer.hpp"

namespace quarn::sim {

// Fills a buffer with the simulated desktop's picture for frame `frameIndex`: diagonal
// luma ramps and chroma bands that move a few pixels every frame, and a grey "window" that
// slides across, all in video range. Smooth enough that a good encoder reproduces it closely.
void drawTestPattern(PixelBuffer& buffer, int frameIndex);

}  // namespace quarn::sim
