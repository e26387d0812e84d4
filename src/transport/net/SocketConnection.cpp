/*
 * Carries a stream connection over a non-blocking socket, either one it connects itself or one
 * handed over already connected. Opening registers the socket with the reactor; a pending connect
 * first waits for writability and is then checked, while an adopted socket is ready at once. From
 * there each readiness schedules the base class's service on the queue, and the read and write
 * here translate system results into its progress, wait, end or failure.
 */
#include "transport/net/SocketConnection.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quarn {

namespace {
// Read size when the system does not say how much is waiting.
constexpr std::size_t kProbeReadBytes = 4096;
}  // namespace

// Defined only in this file, which keeps the public constructor usable by make_shared but leaves
// connect() and adopt() as the ways in.
struct SocketConnection::Private {};

SocketConnection::SocketConnection(Private, IoReactor& reactor, int fd, std::optional<Endpoint> remote)
    : socket_(reactor, fd), remote_(std::move(remote))
{}

SocketConnection::~SocketConnection() = default;

std::shared_ptr<SocketConnection> SocketConnection::connect(IoReactor& reactor, const std::string& host,
                                                            std::uint16_t port, TcpOptions options)
{
    addrinfo hints{};
    // Numeric input only, so getaddrinfo does no name lookup that could block the caller.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int fd = -1;
    // Stays in place when the host does not parse, as getaddrinfo does not report that through
    // errno.
    int error = EINVAL;
    std::optional<Endpoint> remote;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0 && found) {
        remote = Endpoint::of(found->ai_addr);
        fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
        } else if (!apply(fd, options)) {
            error = errno;
            ::close(fd);
            // The descriptor doubles as the success flag: -1 from here on means that the connect
            // has already failed.
            fd = -1;
        } else if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
            error = errno;
            ::close(fd);
            fd = -1;
        }
    }
    if (found) ::freeaddrinfo(found);
    auto connection = std::make_shared<SocketConnection>(Private{}, reactor, fd, remote);
    // The connect was issued above, before the connection is started. Its error is kept rather
    // than thrown, so that open() can report it on the queue. Even a connect that succeeded at
    // once counts as pending and is confirmed by opening().
    connection->connecting_ = fd >= 0;
    connection->connectError_ = fd >= 0 ? 0 : error;
    return connection;
}

std::shared_ptr<SocketConnection> SocketConnection::adopt(IoReactor& reactor, int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Stays empty when the peer cannot be read or is not an IP address, as with a Unix-domain
    // socket.
    std::optional<Endpoint> remote;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        remote = Endpoint::of(reinterpret_cast<sockaddr*>(&address));
    return std::make_shared<SocketConnection>(Private{}, reactor, fd, remote);
}

bool SocketConnection::apply(int fd, const TcpOptions& options)
{
    auto set = [fd](int level, int name, int value) {
        return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
    };
    bool ok = set(IPPROTO_TCP, TCP_NODELAY, options.noDelay ? 1 : 0);
    // The call stands left of "&& ok", so each option is tried even after an earlier one was
    // refused. Durations and counts of 0 or less are skipped, which leaves the system's defaults.
    ok = set(SOL_SOCKET, SO_KEEPALIVE, options.keepAlive ? 1 : 0) && ok;
    if (options.keepAliveIdleSeconds > 0) ok = set(IPPROTO_TCP, TCP_KEEPIDLE, options.keepAliveIdleSeconds) && ok;
    if (options.keepAliveIntervalSeconds > 0)
        ok = set(IPPROTO_TCP, TCP_KEEPINTVL, options.keepAliveIntervalSeconds) && ok;
    if (options.keepAliveCount > 0) ok = set(IPPROTO_TCP, TCP_KEEPCNT, options.keepAliveCount) && ok;
    if (options.userTimeoutMilliseconds > 0)
        ok = set(IPPROTO_TCP, TCP_USER_TIMEOUT, options.userTimeoutMilliseconds) && ok;
    return ok;
}

TcpOptions SocketConnection::options() const
{
    auto get = [this](int level, int name) {
        // An option that cannot be read comes back as 0.
        int value = 0;
        socklen_t length = sizeof value;
        ::getsockopt(socket_.fd(), level, name, &value, &length);
        return value;
    };
    TcpOptions result;
    result.noDelay = get(IPPROTO_TCP, TCP_NODELAY) != 0;
    result.keepAlive = get(SOL_SOCKET, SO_KEEPALIVE) != 0;
    result.keepAliveIdleSeconds = get(IPPROTO_TCP, TCP_KEEPIDLE);
    result.keepAliveIntervalSeconds = get(IPPROTO_TCP, TCP_KEEPINTVL);
    result.keepAliveCount = get(IPPROTO_TCP, TCP_KEEPCNT);
    result.userTimeoutMilliseconds = get(IPPROTO_TCP, TCP_USER_TIMEOUT);
    return result;
}

void SocketConnection::open()
{
    if (!socket_.open()) {
        fail(connectError_);
        return;
    }
    // The job holds the connection weakly, so a readiness queued after its destruction does
    // nothing.
    bool watched = socket_.watch(*queue(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) std::static_pointer_cast<SocketConnection>(self)->scheduleService();
    });
    if (!watched) {
        fail(errno);
        return;
    }
    if (connecting_) {
        // A non-blocking connect signals its outcome, good or bad, by making the socket writable.
        waitFor(false, true);
        return;
    }
    becomeReady();
}

// Settles a pending connect. SO_ERROR gives the reason of a failed one, but is also 0 while the
// connect is still under way, so getpeername, which fails without a peer, tells the two apart. The
// watch fires once per arm, hence the new wait when there is no peer yet.
void SocketConnection::opening()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket_.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        fail(error);
        return;
    }
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(socket_.fd(), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        waitFor(false, true);  // not connected yet
        return;
    }
    connecting_ = false;
    becomeReady();
}

bool SocketConnection::hasBytesToRead() const
{
    // The count is also 0 at the end of the stream, so false does not mean that the peer is still
    // there.
    int waiting = 0;
    return socket_.fd() >= 0 && ::ioctl(socket_.fd(), FIONREAD, &waiting) == 0 && waiting > 0;
}

StreamConnection::Io SocketConnection::read(Bytes& into, std::size_t maximum, int& error)
{
    int waiting = 0;
    // The buffer grows by what is waiting, capped by the maximum: 10000 bytes waiting with a
    // maximum of 4000 gives 4000. With nothing waiting it still probes, since only recv reveals an
    // end or an error. The maximum must be above 0, because a recv of 0 bytes returns 0 and would
    // read as the end of the stream.
    std::size_t want = kProbeReadBytes;
    if (::ioctl(socket_.fd(), FIONREAD, &waiting) == 0 && waiting > 0) want = static_cast<std::size_t>(waiting);
    want = std::min(want, maximum);
    std::size_t old = into.size();
    into.resize(old + want);
    ssize_t n;
    do {
        n = ::recv(socket_.fd(), into.data() + old, want, 0);
    } while (n < 0 && errno == EINTR);
    // Cuts the buffer back to what arrived; the -1 of a failed recv counts as 0, leaving earlier
    // content untouched.
    into.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0) return Io::progress;
    if (n == 0) return Io::endOfStream;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::wouldBlock;
    error = errno;
    return Io::failed;
}

StreamConnection::Io SocketConnection::write(const iovec* parts, int count, std::size_t& written, int& error)
{
    msghdr message{};
    // msghdr has no const form of this field; sendmsg only reads the parts.
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE, which by
        // default ends the process.
        n = ::sendmsg(socket_.fd(), &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
        // This may be less than the parts hold together, for example 3000 of 5000 bytes when the
        // socket's buffer fills up, so the caller has to go on from there.
        written = static_cast<std::size_t>(n);
        return Io::progress;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::wouldBlock;
    error = errno;
    return Io::failed;
}

void SocketConnection::waitFor(bool readable, bool writable)
{
    socket_.arm(readable, writable);
}

void SocketConnection::close()
{
    socket_.close();
}

}  // namespace quarn
