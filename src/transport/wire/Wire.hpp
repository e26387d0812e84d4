#pragma once

#include "base/Bytes.hpp"
#include "transport/wire/WireType.hpp"

#include <cstddef>

namespace quarn::Wire {

// Bytes before the payload: the type byte and the payload length, 32-bit big-endian.
inline constexpr std::size_t kHeaderSize = 5;

// One frame: the type's code, the payload length big-endian, a copy of the payload. A payload
// of 4 GiB or more cannot be framed; no caller has one, and it throws std::length_error.
Bytes frame(WireType type, const Bytes& payload);

}  // namespace quarn::Wire
