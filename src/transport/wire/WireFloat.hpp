#pragma once

#include <bit>
#include <cstdint>

namespace quarn::WireFloat {

// The phone's floats are IEEE 754 single precision, little-endian, bit pattern taken as it comes
// (NaN and infinities pass through).
inline float read(const std::uint8_t* bytes)
{
    const std::uint32_t bits = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                               (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return std::bit_cast<float>(bits);
}

inline void write(float value, std::uint8_t* bytes)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace quarn::WireFloat
