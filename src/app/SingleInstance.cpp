#include "app/SingleInstance.hpp"

#include <QDir>
#include <QLocalSocket>

#include <unistd.h>

namespace quarn {

namespace {

constexpr int kConnectTimeoutMs = 2000;

}  // namespace

QString SingleInstance::socketName()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("quarn-%1").arg(::getuid()));
}

bool SingleInstance::tellRunning(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    // The connection itself is the request: the running program may close it at once.
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.abort();
    return true;
}

bool SingleInstance::listen(const QString& name, std::function<void()> onReopen)
{
    server_ = std::make_unique<QLocalServer>();
    // Only this user may ask for the settings.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        // No program answered there (the caller asked first): a stale socket.
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) return false;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onReopen = std::move(onReopen)] {
        while (QLocalSocket* connection = server->nextPendingConnection()) {
            // The connection itself is the request.
            connection->disconnectFromServer();
            connection->deleteLater();
            onReopen();
        }
    });
    return true;
}

}  // namespace quarn
