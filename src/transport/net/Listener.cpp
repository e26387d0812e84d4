/*
 * Opens a listening socket and turns its readiness into connections for the owner. Creation binds
 * at once; starting posts a job that registers the socket with the reactor, reports ready and arms
 * it. Each readiness then posts an accept job, which takes a batch of connections and arms the
 * socket again. The shared lifecycle decides whether a job may still act, so late jobs after a
 * cancel or failure do nothing.
 */
#include "transport/net/Listener.hpp"

#include "transport/net/SocketConnection.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarn {

namespace {

// As deep as the system allows, so a burst of connects waits in the queue instead of being dropped.
constexpr int kBacklog = SOMAXCONN;
// Connections taken per job, so a flood of connects does not starve the queue's other jobs.
constexpr int kAcceptsPerJob = 32;
// After the process or the system ran short of descriptors or memory, accepting pauses this
// long; the connections waiting stay queued and the socket stays open.
constexpr double kShortagePauseSeconds = 0.1;

// An accept that failed for want of descriptors or memory, which passes once some are freed.
bool isShortage(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// A listening socket on `host` (every interface when empty), or -1 with errno set.
int listenOn(const std::string& host, std::uint16_t port)
{
    sockaddr_storage address{};
    socklen_t length;
    int family;
    // An IPv6 wildcard socket serves both families; a given host decides the family by its own
    // form.
    if (host.empty()) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_any;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        family = AF_INET6;
    } else {
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
            // getaddrinfo reports through its return value, but create() reads errno, so an
            // address that does not parse is turned into EINVAL.
            errno = EINVAL;
            return -1;
        }
        std::memcpy(&address, found->ai_addr, found->ai_addrlen);
        length = found->ai_addrlen;
        family = found->ai_family;
        ::freeaddrinfo(found);
    }
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 && host.empty()) {
        // No IPv6 on this machine: every IPv4 interface instead.
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        *v4 = {};
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        v4->sin_port = htons(port);
        length = sizeof *v4;
        family = AF_INET;
        fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (fd < 0) return -1;
    int one = 1;
    int zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // With this option off, IPv4 peers reach the same socket under mapped addresses. It is cleared
    // explicitly because the system default can be on.
    if (family == AF_INET6 && host.empty()) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, kBacklog) != 0) {
        // close() may overwrite errno, and the caller needs the error of bind or listen.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Asks the socket itself, since binding to port 0 lets the system pick the number.
std::uint16_t boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    auto endpoint = Endpoint::of(reinterpret_cast<sockaddr*>(&address));
    return endpoint ? endpoint->port : 0;
}

}  // namespace

// Defined only here, so other code cannot build a value of it: the constructor is public for
// make_shared, yet creation goes through create().
struct Listener::Private {};

Listener::Listener(Private, IoReactor& reactor, int fd, std::uint16_t port, TcpOptions options)
    : socket_(reactor, fd), port_(port), options_(options)
{}

std::shared_ptr<Listener> Listener::create(IoReactor& reactor, std::uint16_t port, TcpOptions options,
                                           const std::string& host)
{
    int fd = listenOn(host, port);
    if (fd < 0) throw ConnectionError(errno);
    return std::make_shared<Listener>(Private{}, reactor, fd, boundPort(fd), options);
}

Listener::~Listener() = default;

void Listener::setStateHandler(StateHandler handler)
{
    life_.setHandler(std::move(handler));
}

void Listener::setNewConnectionHandler(NewConnectionHandler handler)
{
    std::lock_guard lock(mutex_);
    newConnectionHandler_ = std::move(handler);
}

Listener::State Listener::state() const
{
    return life_.state();
}

std::uint16_t Listener::port() const
{
    // For a started listener this turns 0 when the queued cancel job has run, not at the moment
    // cancel() is called.
    return life_.state() == State::cancelled ? 0 : port_;
}

void Listener::start(SerialQueue& queue)
{
    life_.start(queue, [weak = weak_from_this()] {
        // A cancel may arrive between the post and this job, hence the second check.
        if (auto self = weak.lock(); self && !self->life_.cancelRequested()) self->begin();
    });
}

void Listener::begin()
{
    bool watched = socket_.watch(*life_.queue(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->accept();
    });
    if (!watched) {
        fail(errno);
        return;
    }
    // accept() returns at once unless the state is ready, so the state is set before the socket is
    // armed.
    life_.report(State::ready, std::nullopt);
    socket_.arm(true, false);
}

void Listener::cancel()
{
    // The first function serves a listener that was never started, the second one that was. The
    // second closes the socket before reporting, so the port is no longer held when the owner
    // hears of it, and then drops the connection handler with whatever it captured.
    life_.cancel([this] { socket_.close(); },
                 [weak = weak_from_this()] {
                     auto self = weak.lock();
                     if (!self) return;
                     self->socket_.close();
                     self->life_.reportCancelled();
                     std::lock_guard lock(self->mutex_);
                     self->newConnectionHandler_ = nullptr;
                 });
}

void Listener::accept()
{
    // With 40 connections waiting, this job takes 32 and arms again; epoll is level-triggered
    // here, so the remaining 8 make the socket ready at once and a second job takes them, behind
    // whatever else was queued meanwhile.
    for (int taken = 0; taken < kAcceptsPerJob; ++taken) {
        // Checked on each round because the connection handler may cancel the listener in the
        // middle of a batch.
        if (life_.cancelRequested() || life_.state() != State::ready) return;
        int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            int error = errno;
            // These concern one call or one connection that died while waiting, not the listener.
            // The attempt still counts towards the batch.
            if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) break;
            if (isShortage(error)) {
                // Returns without arming: the waiting connections would keep the socket ready and
                // the jobs would spin. The delayed accept() arms it again.
                pauseAccepting();
                return;
            }
            fail(error);
            return;
        }
        SocketConnection::apply(fd, options_);
        auto connection = SocketConnection::adopt(socket_.reactor(), fd);
        // The handler is copied under the lock and called outside it, so it may replace itself
        // without deadlock. With no handler set, the connection is destroyed at the end of the
        // round, which closes its socket.
        NewConnectionHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = newConnectionHandler_;
        }
        if (handler) handler(std::move(connection));
    }
    if (!life_.cancelRequested() && life_.state() == State::ready) socket_.arm(true, false);
}

void Listener::pauseAccepting()
{
    life_.queue()->asyncAfter(kShortagePauseSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->accept();
    });
}

void Listener::fail(int error)
{
    // Closing comes first, so the descriptor is gone when the handler runs. The failed state also
    // stops any accept job still queued.
    socket_.close();
    life_.report(State::failed, ConnectionError(error));
}

}  // namespace quarn
