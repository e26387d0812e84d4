/*
 * Keeps one connection per source address going against the server and reopens each after a pause
 * once it is closed. A single background thread, started by the constructor, owns the sockets and
 * drives them through one poll loop. Stopping clears a flag the loop checks on each pass, then
 * joins the thread before the connection count is read.
 */
#include "flood/ReconnectChurn.hpp"

#include "flood/LoopbackSocket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace quarn::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kPollMilliseconds = 5;

SteadyClock::time_point after(SteadyClock::time_point from, double seconds)
{
    return from + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

ReconnectChurn::ReconnectChurn(std::uint16_t port, Config config)
    : port_(port), config_(std::move(config)), thread_([this] { run(); })
{}

ReconnectChurn::~ReconnectChurn()
{
    stop();
}

// Can be called again, as the destructor does: the join is skipped the second time and the same
// count is returned.
long ReconnectChurn::stop()
{
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return connections_;
}

void ReconnectChurn::run()
{
    struct Peer {
        std::string source;
        int fd = -1;
        bool speaks = false;
        bool spoke = false;
        SteadyClock::time_point backAt{};
        SteadyClock::time_point nextByteAt{};
    };
    const bool holding = config_.byteEverySeconds > 0;
    std::vector<Peer> peers;
    for (std::size_t i = 0; i < config_.sources.size(); ++i) {
        // With a byte interval set, every peer speaks. Without one, only odd positions do, and
        // they send a single byte per connection.
        peers.push_back({.source = config_.sources[i], .speaks = holding || i % 2 == 1});
    }
    std::vector<pollfd> polled(peers.size());
    auto open = [&](Peer& peer) {
        peer.fd = openLoopbackSocket(port_, true, peer.source);
        peer.spoke = false;
        // Counts sockets obtained, whether or not the connection is later completed.
        if (peer.fd >= 0) ++connections_;
    };
    auto closed = [&](Peer& peer, SteadyClock::time_point now) {
        ::close(peer.fd);
        peer.fd = -1;
        peer.backAt = after(now, config_.reconnectSeconds);
    };
    while (running_) {
        const auto now = SteadyClock::now();
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            // A new peer's return time is the clock's epoch, so it opens on the first pass.
            if (peer.fd < 0 && now >= peer.backAt) open(peer);
            short wanted = POLLIN;
            // Writability is asked for only until the first byte is out. A connected socket is
            // nearly always writable, so asking longer would make poll return at once and spin.
            if (peer.speaks && !peer.spoke) wanted |= POLLOUT;
            polled[i] = pollfd{peer.fd, wanted, 0};
        }
        // Poll skips negative descriptors, so closed peers keep their slot and the indexes of both
        // lists stay aligned. The 5 ms timeout bounds how late a reconnect, a due byte or a stop
        // is noticed.
        if (::poll(polled.data(), polled.size(), kPollMilliseconds) < 0) continue;
        const auto polledAt = SteadyClock::now();
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            const short events = polled[i].revents;
            if (peer.fd < 0) continue;
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                char ignored[256];
                // Incoming data is read and dropped. End of stream, a read error or a hang-up
                // closes the peer and starts its pause.
                if (::recv(peer.fd, ignored, sizeof ignored, 0) <= 0 || (events & (POLLHUP | POLLERR))) {
                    closed(peer, polledAt);
                    continue;
                }
            }
            // The first byte once connected; a holding peer's next ones as their time comes.
            const char byte = 0;
            // With an interval of 2 seconds, a byte sent at 10 s makes the next one due on the
            // first pass at or after 12 s.
            const bool due = (events & POLLOUT) ? !peer.spoke : holding && peer.spoke && polledAt >= peer.nextByteAt;
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the process.
            if (due && ::send(peer.fd, &byte, 1, MSG_NOSIGNAL) == 1) {
                peer.spoke = true;
                peer.nextByteAt = after(polledAt, config_.byteEverySeconds);
            }
        }
    }
    for (Peer& peer : peers) {
        if (peer.fd >= 0) ::close(peer.fd);
    }
}

}  // namespace quarn::bench
