#include "support/PumpUntil.hpp"

#include <chrono>

namespace quarn::testing {

bool pumpUntil(ManualQueue& queue, const std::function<bool()>& condition, double limitSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        queue.pumpIo(0.05);
    }
    return true;
}

}  // namespace quarn::testing
