#include "app/SingleInstance.hpp"

#include <QDir>
#include <QLocalSocket>

#include <unistd.h>

namespace quarn {

namespace {

constexpr int kConnectTimeoutMs = 2000;
// The running program answers from its main queue, which a busy launch may hold for a while.
constexpr int kAnswerTimeoutMs = 10000;
// A request is one short line; anything longer is not one.
constexpr qint64 kLongestRequest = 64;

constexpr const char* kReopen = "reopen";
constexpr const char* kModeExtended = "mode extended";
constexpr const char* kModeControl = "mode control";
constexpr const char* kDone = "done";

QByteArray encode(const SingleInstance::Request& request)
{
    if (!request.extendedMode) return kReopen;
    return *request.extendedMode ? kModeExtended : kModeControl;
}

std::optional<SingleInstance::Request> decode(const QByteArray& line)
{
    if (line == kReopen) return SingleInstance::Request{};
    if (line == kModeExtended) return SingleInstance::Request{true};
    if (line == kModeControl) return SingleInstance::Request{false};
    return std::nullopt;
}

}  // namespace

QString SingleInstance::socketName()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("quarn-%1").arg(::getuid()));
}

SingleInstance::Answer SingleInstance::tellRunning(const QString& name, const Request& request)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return Answer::nobody;
    socket.write(encode(request) + '\n');
    socket.flush();
    while (!socket.canReadLine() && socket.bytesAvailable() <= kLongestRequest) {
        if (!socket.waitForReadyRead(kAnswerTimeoutMs)) return Answer::unanswered;
    }
    return socket.readLine(kLongestRequest).trimmed() == kDone ? Answer::done : Answer::unanswered;
}

bool SingleInstance::listen(const QString& name, std::function<void(const Request&)> onRequest)
{
    server_ = std::make_unique<QLocalServer>();
    // Only this user may ask.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        // No program answered there (the caller asked first): a stale socket.
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) return false;
    }
    QLocalServer* server = server_.get();
    auto handler = std::make_shared<std::function<void(const Request&)>>(std::move(onRequest));
    QObject::connect(server, &QLocalServer::newConnection, server, [server, handler] {
        while (QLocalSocket* connection = server->nextPendingConnection()) {
            QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
            QObject::connect(connection, &QLocalSocket::readyRead, connection, [connection, handler] {
                if (!connection->canReadLine()) {
                    // Waits for the rest of a line, but never holds more than one.
                    if (connection->bytesAvailable() > kLongestRequest) connection->abort();
                    return;
                }
                const std::optional<Request> request = decode(connection->readLine(kLongestRequest + 1).trimmed());
                if (request) {
                    (*handler)(*request);
                    connection->write(QByteArray(kDone) + '\n');
                    connection->flush();
                }
                connection->disconnectFromServer();
            });
        }
    });
    return true;
}

}  // namespace quarn
