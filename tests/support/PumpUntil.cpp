/*
 * Polls a condition against a deadline on the steady clock, so changes to the system time do not
 * matter. Both shorter forms only choose what happens between checks: a sleep, or serving the
 * queue.
 */
#include "support/PumpUntil.hpp"

#include <chrono>
#include <thread>

namespace quarn::testing {

bool pollUntil(const std::function<bool()>& condition, double limitSeconds, const std::function<void()>& between)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (!condition()) {
        // Looked at only after a failed check, so even a limit of 0 checks once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        between();
    }
    return true;
}

bool pollUntil(const std::function<bool()>& condition, double limitSeconds)
{
    return pollUntil(condition, limitSeconds, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
}

bool pumpUntil(ManualQueue& queue, const std::function<bool()>& condition, double limitSeconds)
{
    return pollUntil(condition, limitSeconds, [&queue] { queue.pumpIo(0.05); });
}

}  // namespace quarn::testing
