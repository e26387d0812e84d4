#include "app/SingleInstance.hpp"

#include "support/TemporaryFolder.hpp"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(SingleInstance, ASecondLaunchReachesTheFirstAndAStaleSocketIsReplaced)
{
    testing::TemporaryFolder folder;
    const QString name = QString::fromStdString((folder.path() / "quarn-test").string());
    EXPECT_FALSE(SingleInstance::tellRunning(name)) << "nobody listens yet";

    // A socket file left by a program that ended without removing it.
    QFile(name).open(QIODevice::WriteOnly);

    int reopened = 0;
    SingleInstance first;
    ASSERT_TRUE(first.listen(name, [&] { ++reopened; }));
    EXPECT_TRUE(SingleInstance::tellRunning(name));
    EXPECT_TRUE(SingleInstance::tellRunning(name));

    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (reopened == 2) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(reopened, 2);
}

TEST(SingleInstance, SocketIsNamedAfterTheUserInTheRuntimeFolder)
{
    testing::TemporaryFolder runtime;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
    EXPECT_EQ(SingleInstance::socketName().toStdString(),
              (runtime.path() / ("quarn-" + std::to_string(::getuid()))).string());
    qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace quarn
