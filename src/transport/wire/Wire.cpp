/*
 * Puts the type and length header in front of a payload.
 */
#include "transport/wire/Wire.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace quarn::Wire {

Bytes frame(WireType type, const Bytes& payload)
{
    // Checked before the cast, which would keep only the low 32 bits and announce a wrong length.
    if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("wire payload longer than a 32-bit length");
    }
    const auto length = static_cast<std::uint32_t>(payload.size());
    Bytes out;
    out.reserve(kHeaderSize + payload.size());
    out.push_back(rawValue(type));
    appendBigEndian32(out, length);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace quarn::Wire
