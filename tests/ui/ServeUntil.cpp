#include "ServeUntil.hpp"

#include <QEventLoop>
#include <QTimer>

namespace quarn::testing {

namespace {
constexpr int kLimitMilliseconds = 10000;
}  // namespace

void serveUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(kLimitMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace quarn::testing
