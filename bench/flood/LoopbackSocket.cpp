/*
 * Opens non-blocking TCP sockets to this machine, optionally bound to a chosen source address. The
 * address family follows from the source text, and both ends are built by the same parser before a
 * socket is created, so malformed text costs no descriptor.
 */
#include "flood/LoopbackSocket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn::bench {

namespace {

// `address` of `family` at `port`, from its text; false when the text is no such address.
bool socketAddress(int family, const char* text, std::uint16_t port, sockaddr_storage& address, socklen_t& length)
{
    address = {};
    if (family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        return ::inet_pton(AF_INET6, text, &v6->sin6_addr) == 1;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
    return ::inet_pton(AF_INET, text, &v4->sin_addr) == 1;
}

}  // namespace

int openLoopbackSocket(std::uint16_t port, bool resetOnClose, const std::string& from)
{
    const int family = from.find(':') == std::string::npos ? AF_INET : AF_INET6;
    sockaddr_storage source{};
    sockaddr_storage target{};
    socklen_t sourceLength = 0;
    socklen_t targetLength = 0;
    if (!socketAddress(family, family == AF_INET6 ? "::1" : "127.0.0.1", port, target, targetLength)) return -1;
    // Source port 0 lets the system pick a free port at bind.
    if (!from.empty() && !socketAddress(family, from.c_str(), 0, source, sourceLength)) return -1;
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!from.empty() && ::bind(fd, reinterpret_cast<sockaddr*>(&source), sourceLength) != 0) {
        ::close(fd);
        return -1;
    }
    if (resetOnClose) {
        linger reset{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::connect(fd, reinterpret_cast<sockaddr*>(&target), targetLength);
    // The connect is normally still in progress here, so a valid descriptor does not mean a
    // connection; the caller learns the outcome by polling.
    return fd;
}

}  // namespace quarn::bench
