#pragma once

#include "transport/link/SymmetricKey.hpp"

#include <cstdint>
#include <span>

namespace quarn::Hkdf {

// HKDF with SHA-256 (RFC 5869, extract then expand) of `secret` under `salt`, 32 bytes of output.
SymmetricKey sha256(std::span<const std::uint8_t> secret, std::span<const std::uint8_t> salt,
                    std::span<const std::uint8_t> info);

}  // namespace quarn::Hkdf
