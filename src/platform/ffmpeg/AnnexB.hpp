#pragma once

#include "base/Bytes.hpp"
#include "platform/CompressionSession.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace quarn::ffmpeg {

// The NAL units of an Annex B byte stream (units separated by 00 00 01 or 00 00 00 01), each
// without its start code and without the zero bytes that may pad it. Bytes before the first
// start code are not a unit.
std::vector<std::span<const std::uint8_t>> nalUnits(std::span<const std::uint8_t> stream);

// The same units, each preceded by its length as a 4-byte big-endian number.
Bytes lengthPrefixed(std::span<const std::uint8_t> stream);

// The parameter sets among an Annex B stream's units (VPS, SPS, PPS for HEVC; SPS, PPS for
// H.264), in that order; other units (SEI) are left out.
std::vector<Bytes> parameterSets(VideoCodec codec, std::span<const std::uint8_t> stream);

}  // namespace quarn::ffmpeg
