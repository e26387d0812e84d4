#pragma once

#include "transport/net/ReactorWatch.hpp"
#include "transport/net/StreamConnection.hpp"
#include "transport/net/TcpOptions.hpp"

#include <memory>
#include <string>

struct sockaddr_storage;

namespace quarn {

// A connection over a non-blocking POSIX stream socket. Readiness comes from the `IoReactor` it
// was made with, which must outlive it; every read, write and report happens on the
// connection's queue.
class SocketConnection final : public StreamConnection {
public:
    // A TCP connection to a numeric IPv4 or IPv6 address, made when the connection starts. A
    // refused or failed connect reports `failed` with the system's error.
    static std::shared_ptr<SocketConnection> connect(IoReactor& reactor, const std::string& host, std::uint16_t port,
                                                     TcpOptions options = {});

    // Takes over a connected, non-blocking stream socket (one a listener accepted, or a
    // Unix-domain socket); the connection closes it.
    static std::shared_ptr<SocketConnection> adopt(IoReactor& reactor, int fd);

    ~SocketConnection() override;

    std::optional<Endpoint> remoteEndpoint() const override { return remote_; }

    // The TCP options in force on the socket, read back from it (before start or on the queue,
    // while the connection is neither failed nor cancelled).
    TcpOptions options() const;

    // Sets `options` on a TCP socket; false when the system refuses one of them.
    static bool apply(int fd, const TcpOptions& options);

    struct Private;
    SocketConnection(Private, IoReactor& reactor, int fd, std::optional<Endpoint> remote);

protected:
    void open() override;
    void opening() override;
    Io read(Bytes& into, std::size_t maximum, int& error) override;
    Io write(const iovec* parts, int count, std::size_t& written, int& error) override;
    bool hasBytesToRead() const override;
    void waitFor(bool readable, bool writable) override;
    void close() override;

private:
    ReactorWatch socket_;
    bool connecting_ = false;
    int connectError_ = 0;  // a connect that failed before the connection started
    std::optional<Endpoint> remote_;
};

}  // namespace quarn
