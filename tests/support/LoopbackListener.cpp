/*
 * Gives tests a loopback TCP listener and byte helpers that return at once. The constructor binds,
 * listens and learns its port; accepted sockets then go through the helpers, which ask for
 * non-blocking behaviour on each call.
 */
#include "support/LoopbackListener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace quarn::testing {

LoopbackListener::LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
{
    // The zeroed port makes the system choose one, which getsockname reads back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_.get(), 16) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("loopback listener: cannot listen");
    }
    port_ = ntohs(address.sin_port);
}

UniqueFd LoopbackListener::acceptNow()
{
    if (!fd_) return {};
    // Linux does not pass the listener's non-blocking flag on to accepted sockets.
    return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

namespace LoopbackIo {

bool readAvailable(int fd, Bytes& into)
{
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            into.insert(into.end(), buffer, buffer + got);
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (got < 0 && errno == EINTR) continue;
        // End of stream or a real error; bytes read before it stay in the buffer.
        return false;
    }
}

std::size_t writeSome(int fd, const Bytes& data, std::size_t offset)
{
    while (offset < data.size()) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and could end the
        // test process.
        ssize_t sent = ::send(fd, data.data() + offset, data.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent <= 0) break;
        offset += static_cast<std::size_t>(sent);
    }
    return offset;
}

}  // namespace LoopbackIo

}  // namespace quarn::testing
