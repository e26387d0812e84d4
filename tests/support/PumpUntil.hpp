#pragma once

#include "base/ManualQueue.hpp"

#include <functional>

namespace quarn::testing {

// Serves the queue's real descriptors (pseudo-terminals, sockets) until `condition` holds or
// `limitSeconds` of real time pass. Virtual time does not move. Answers the condition.
bool pumpUntil(ManualQueue& queue, const std::function<bool()>& condition, double limitSeconds = 10.0);

}  // namespace quarn::testing
