/*
 * Produces two listener failures inside the test process: a listening socket shut down beneath its
 * owner, and a descriptor table with no room left.
 */
#include "support/ListenerFaults.hpp"

#include "transport/net/Endpoint.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace quarn::testing {

bool shutDownListeningSocket(std::uint16_t port)
{
    constexpr int kHighestDescriptor = 4096;
    for (int fd = 0; fd < kHighestDescriptor; ++fd) {
        int listening = 0;
        socklen_t length = sizeof listening;
        // Fails for numbers that are closed or not sockets, so the scan can simply try each one.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) continue;
        sockaddr_storage address{};
        socklen_t addressLength = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) continue;
        std::optional<Endpoint> bound = Endpoint::of(reinterpret_cast<sockaddr*>(&address));
        // Shutting down rather than closing keeps the owner's descriptor number valid.
        if (bound && bound->port == port) return ::shutdown(fd, SHUT_RDWR) == 0;
    }
    return false;
}

DescriptorShortage::DescriptorShortage()
{
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowestFree);
    rlimit lowered = saved_;
    // The limit is one above the highest number allowed: with 7 lowest free, only 0 to 6 remain,
    // all taken.
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
}

void DescriptorShortage::end()
{
    ::setrlimit(RLIMIT_NOFILE, &saved_);
}

}  // namespace quarn::testing
