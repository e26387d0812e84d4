#include "app/SingleInstance.hpp"

#include <QDir>
#include <QLocalSocket>

#include <unistd.h>

namespace quarn {

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr char kReopen = 'r';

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
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.write(&kReopen, 1);
    bool sent = socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return sent;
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
            // The connection itself is the request; nothing it sends is read.
            connection->disconnectFromServer();
            connection->deleteLater();
            onReopen();
        }
    });
    return true;
}

}  // namespace quarn
