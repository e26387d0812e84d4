#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace quarn::Sha256 {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the parts joined in order.
Digest hash(std::initializer_list<std::span<const std::uint8_t>> parts);

inline Digest hash(std::span<const std::uint8_t> bytes)
{
    return hash({bytes});
}

}  // namespace quarn::Sha256
