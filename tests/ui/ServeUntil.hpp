#pragma once

#include <functional>

namespace quarn::testing {

// Serves Qt's loop on this thread until `done` holds or a generous real-time limit (10 s) passes.
// Answers `done`.
bool serveUntil(const std::function<bool()>& done);

}  // namespace quarn::testing
