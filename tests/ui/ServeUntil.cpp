/*
 * Polls a condition, running a short nested event loop between checks.
 */
#include "ServeUntil.hpp"

#include "support/PumpUntil.hpp"

#include <QEventLoop>
#include <QTimer>

namespace quarn::testing {

namespace {
constexpr double kLimitSeconds = 10.0;
constexpr int kServeMilliseconds = 1;
}  // namespace

bool serveUntil(const std::function<bool()>& done)
{
    return pollUntil(done, kLimitSeconds, [] {
        QEventLoop loop;
        // Ends the loop even when no event arrives, so `done` is asked again.
        QTimer::singleShot(kServeMilliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    });
}

}  // namespace quarn::testing
