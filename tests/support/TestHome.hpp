#pragma once

#include <filesystem>

namespace quarn::testing {

// The home folder of a test process: a temporary folder made before any test runs (HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_STATE_HOME point into it), so no test touches the
// user's own files.
const std::filesystem::path& testHome();

}  // namespace quarn::testing
