#pragma once

#include "base/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quarn::Base64 {

// Standard alphabet with padding.
std::string encode(const Bytes& bytes);

// Strict: only the standard alphabet, a length that is a multiple of four and correct
// padding; anything else (white space included) gives no value.
std::optional<Bytes> decode(std::string_view text);

}  // namespace quarn::Base64
