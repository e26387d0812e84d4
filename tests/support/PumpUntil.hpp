#pragma once

#include "base/ManualQueue.hpp"

#include <functional>

namespace quarn::testing {

// Checks `condition` until it holds or `limitSeconds` of real time pass, calling `between` after
// each check that fails (it serves a queue, or pauses). Answers the condition.
bool pollUntil(const std::function<bool()>& condition, double limitSeconds, const std::function<void()>& between);

// The same with pauses of 50 ms, for what changes outside the test's own queues (an X server,
// another process, a file).
bool pollUntil(const std::function<bool()>& condition, double limitSeconds);

// Serves the queue's real descriptors (pseudo-terminals, sockets) until `condition` holds or
// `limitSeconds` of real time pass. Virtual time does not move. Answers the condition.
bool pumpUntil(ManualQueue& queue, const std::function<bool()>& condition, double limitSeconds = 10.0);

}  // namespace quarn::testing
