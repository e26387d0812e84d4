#pragma once

#include "base/UniqueFd.hpp"

#include <filesystem>

namespace quarn::testing {

// A socket bound at `path` and listening, which nobody serves unless the caller does; empty when
// it cannot be made.
UniqueFd listenLocally(const std::filesystem::path& path);

// A blocking connection to the socket at `path` (queued until the listener takes it); empty when
// none can be made.
UniqueFd connectLocally(const std::filesystem::path& path);

}  // namespace quarn::testing
