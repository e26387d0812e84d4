#pragma once

#include "base/Bytes.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace quarn {

// One object of the user-defaults store, kept with its type so that it reads back as what
// was written.
using DefaultsValue = std::variant<bool, std::int64_t, std::uint64_t, double, std::string, Bytes>;

}  // namespace quarn
