/*
 * Makes the two ends of a Unix stream socket named by a path. The listener must exist before a
 * connect can succeed, but it need not accept: the kernel queues the connection.
 */
#include "support/LocalSockets.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace quarn::testing {

namespace {

constexpr int kBacklog = 16;

sockaddr_un addressOf(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The last byte stays zero from the initialisation, since strncpy adds no terminator when the
    // path fills the space.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

}  // namespace

UniqueFd listenLocally(const std::filesystem::path& path)
{
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), kBacklog) != 0) {
        return {};
    }
    return socket;
}

UniqueFd connectLocally(const std::filesystem::path& path)
{
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    // Succeeds as soon as the connection is queued, before any accept.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return socket;
}

}  // namespace quarn::testing
