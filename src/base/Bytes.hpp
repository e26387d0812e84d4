#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Appends `value` as 4 bytes, most significant first.
inline void appendBigEndian32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The 4 bytes at `from`, most significant first.
inline std::uint32_t readBigEndian32(const std::uint8_t* from)
{
    return (std::uint32_t{from[0]} << 24) | (std::uint32_t{from[1]} << 16) | (std::uint32_t{from[2]} << 8) |
           std::uint32_t{from[3]};
}

inline std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace quarn
