#pragma once

#include "base/ManualQueue.hpp"

#include <functional>

namespace quarn::testing {

// Serves real descriptors on `queue` until `done()` holds or about ten seconds of real time have
// passed; virtual time does not move. Returns `done()`.
inline bool pumpUntil(ManualQueue& queue, const std::function<bool()>& done)
{
    constexpr int kRounds = 1000;
    for (int i = 0; i < kRounds && !done(); ++i) queue.pumpIo(0.01);
    return done();
}

}  // namespace quarn::testing
