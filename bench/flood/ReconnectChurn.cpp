#include "flood/ReconnectChurn.hpp"

#include "flood/LoopbackSocket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace quarn::bench {

namespace {

constexpr int kPollMilliseconds = 10;
constexpr std::uint32_t kChurningHost = 0x7F000002;  // 127.0.0.2

}  // namespace

ReconnectChurn::ReconnectChurn(std::uint16_t port, int peers) : port_(port), peers_(peers), thread_([this] { run(); })
{}

ReconnectChurn::~ReconnectChurn()
{
    stop();
}

long ReconnectChurn::stop()
{
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return connections_;
}

void ReconnectChurn::run()
{
    struct Peer {
        int fd = -1;
        bool speaks = false;
        bool spoke = false;
    };
    std::vector<Peer> peers(static_cast<std::size_t>(peers_));
    std::vector<pollfd> polled(peers.size());
    auto reopen = [&](Peer& peer) {
        if (peer.fd >= 0) ::close(peer.fd);
        peer.fd = openLoopbackSocket(port_, true, kChurningHost);
        peer.spoke = false;
        if (peer.fd >= 0) ++connections_;
    };
    for (std::size_t i = 0; i < peers.size(); ++i) {
        peers[i].speaks = i % 2 == 1;
        reopen(peers[i]);
    }
    while (running_) {
        for (std::size_t i = 0; i < peers.size(); ++i) {
            short wanted = POLLIN;
            if (peers[i].speaks && !peers[i].spoke) wanted |= POLLOUT;
            polled[i] = pollfd{peers[i].fd, wanted, 0};
        }
        if (::poll(polled.data(), polled.size(), kPollMilliseconds) <= 0) continue;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            const short events = polled[i].revents;
            if (peer.fd < 0) {
                reopen(peer);
                continue;
            }
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                char ignored[256];
                if (::recv(peer.fd, ignored, sizeof ignored, 0) <= 0 || (events & (POLLHUP | POLLERR))) {
                    reopen(peer);
                    continue;
                }
            }
            if ((events & POLLOUT) && !peer.spoke) {
                const char first = 0;
                peer.spoke = ::send(peer.fd, &first, 1, MSG_NOSIGNAL) == 1;
            }
        }
    }
    for (Peer& peer : peers) {
        if (peer.fd >= 0) ::close(peer.fd);
    }
}

}  // namespace quarn::bench
