#include "app/SingleInstance.hpp"

#include "ServeUntil.hpp"

#include "support/TemporaryFolder.hpp"

#include <QFile>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <future>

namespace quarn {
namespace {

using testing::serveUntil;

// Each later launch's request reaches the running program, which answers once it has done it.
// A later launch asks from its own process: here from another thread, while the main thread
// serves the running one.
TEST(SingleInstance, LaterLaunchesHandTheirRequestsOverAndAStaleSocketIsReplaced)
{
    testing::TemporaryFolder folder;
    const QString name = QString::fromStdString((folder.path() / "quarn-test").string());
    EXPECT_EQ(SingleInstance::tellRunning(name, {}), SingleInstance::Answer::nobody) << "nobody listens yet";

    // A socket file left by a program that ended without removing it.
    QFile(name).open(QIODevice::WriteOnly);

    std::vector<SingleInstance::Request> received;
    SingleInstance first;
    ASSERT_TRUE(first.listen(name, [&](const SingleInstance::Request& request) { received.push_back(request); }));

    const std::vector<SingleInstance::Request> sent = {{}, {true}, {false}};
    for (const SingleInstance::Request& request : sent) {
        auto answer = std::async(std::launch::async, [&] { return SingleInstance::tellRunning(name, request); });
        serveUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_EQ(answer.get(), SingleInstance::Answer::done);
    }
    EXPECT_EQ(received, sent);
}

// A program that takes the connection but never answers (hung, or older) is told apart from
// none; a request that is not one (too long, unknown) is closed unanswered and does nothing.
TEST(SingleInstance, AProgramThatDoesNotAnswerAndRequestsThatAreNotOne)
{
    testing::TemporaryFolder folder;
    const QString name = QString::fromStdString((folder.path() / "quarn-test").string());
    {
        QLocalServer silent;
        ASSERT_TRUE(silent.listen(name));
        auto answer = std::async(std::launch::async, [&] { return SingleInstance::tellRunning(name, {true}); });
        // Taken, then closed without a word, as a program of the old kind does.
        serveUntil([&] { return silent.hasPendingConnections(); });
        delete silent.nextPendingConnection();
        EXPECT_EQ(answer.get(), SingleInstance::Answer::unanswered);
    }

    int received = 0;
    SingleInstance running;
    ASSERT_TRUE(running.listen(name, [&](const SingleInstance::Request&) { ++received; }));
    for (const QByteArray& bytes : {QByteArray("mode sideways\n"), QByteArray(100, 'x')}) {
        auto closed = std::async(std::launch::async, [&] {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(2000)) return false;
            socket.write(bytes);
            socket.flush();
            while (socket.state() == QLocalSocket::ConnectedState) {
                if (!socket.waitForReadyRead(5000) && socket.state() == QLocalSocket::ConnectedState) return false;
            }
            return socket.readAll().isEmpty();
        });
        serveUntil([&] { return closed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_TRUE(closed.get()) << bytes.toStdString();
    }
    EXPECT_EQ(received, 0);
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
