#pragma once

#include <functional>

namespace quarn::testing {

// Serves Qt's loop on this thread until `done` holds or a generous real-time limit (10 s) passes.
void serveUntil(const std::function<bool()>& done);

}  // namespace quarn::testing
