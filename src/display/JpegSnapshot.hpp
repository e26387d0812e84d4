#pragma once

#include "base/Bytes.hpp"
#include "platform/PixelBuffer.hpp"

#include <optional>

namespace quarn {

// The snapshot payload: one JPEG of the frame, scaled to at most 480 pixels wide (aspect
// kept, never enlarged), quality 0.7, sRGB. None when encoding fails.
std::optional<Bytes> jpegSnapshot(const PixelBuffer& frame);

}  // namespace quarn
