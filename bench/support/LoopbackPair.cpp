/*
 * Makes both ends of a TCP connection on one thread: connect() completes against the listener's
 * queue before the accept. The caller owns both descriptors.
 */
#include "support/LoopbackPair.hpp"

#include "support/LoopbackListener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn::bench {

std::pair<int, int> loopbackPair(int window)
{
    testing::LoopbackListener listener;
    int phone = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (phone < 0) return {-1, -1};
    // Set before connect(), because TCP settles its window scaling in the handshake.
    if (window > 0) ::setsockopt(phone, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port());
    if (::connect(phone, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(phone);
        return {-1, -1};
    }
    int mac = listener.acceptNow().release();
    if (window > 0) ::setsockopt(mac, SOL_SOCKET, SO_SNDBUF, &window, sizeof window);
    // Only now, since a non-blocking connect() would return before the connection stood.
    for (int fd : {phone, mac}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return {mac, phone};
}

}  // namespace quarn::bench
