/*
 * Connects to the server over loopback, again and again, until a welcome frame arrives or the time
 * is up, and reports how long that took. The calling thread loops over the tries and polls two
 * flags, while the phone itself is made, used and released in jobs on the queue. Each try begins
 * by closing the phone of the try before it. Before the result is returned the queue is drained,
 * as its jobs refer to locals of the function.
 */
#include "flood/RememberedPhone.hpp"

#include "base/ThreadQueue.hpp"
#include "flood/FloodServer.hpp"
#include "flood/LoopbackSocket.hpp"
#include "support/PhoneApp.hpp"
#include "transport/net/SocketConnection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace quarn::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;

DisplayHello rememberedHello()
{
    return DisplayHello{1178, 2556, 3, "remembered", "iPhone16,1", "BENCH-0001", std::nullopt, false};
}

// A connection to the server from 127.0.0.1, made before it returns; none when it cannot be had
// by `deadline`.
std::shared_ptr<Connection> connectedSocket(IoReactor& reactor, std::uint16_t port, SteadyClock::time_point deadline)
{
    const int fd = openLoopbackSocket(port, false);
    if (fd < 0) return nullptr;
    pollfd writable{fd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    int error = 0;
    socklen_t length = sizeof error;
    // A negative timeout would make poll wait without end, so a deadline already past is turned
    // into 0. A failed connect also makes the socket writable, which is why SO_ERROR is read
    // before the socket counts as connected.
    if (::poll(&writable, 1, static_cast<int>(std::max<long>(0, left.count()))) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return nullptr;
    }
    return SocketConnection::adopt(reactor, fd);
}

}  // namespace

Welcome welcomeRememberedPhone(std::uint16_t port, double timeoutSeconds, double firstBytesDelaySeconds)
{
    IoReactor reactor;
    ThreadQueue queue("remembered phone");
    Welcome result;
    std::atomic<bool> welcomed = false;
    std::shared_ptr<testing::PhoneApp> phone;
    const auto start = SteadyClock::now();
    const auto deadline =
        start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeoutSeconds));
    while (!welcomed && SteadyClock::now() < deadline) {
        // Each try has a flag of its own, shared with its callbacks, so a late end of the previous
        // phone cannot cut the new try short.
        auto closed = std::make_shared<std::atomic<bool>>(false);
        queue.async([&, closed] {
            if (phone) phone->close();
            phone = testing::PhoneApp::make(queue,
                                            {.ackVideo = true, .keepVideo = false, .identity = rememberedPhoneKey()});
            std::weak_ptr<testing::PhoneApp> weak = phone;
            phone->onSecure = [weak](const std::string&) {
                if (auto phone = weak.lock()) phone->sendHello(rememberedHello());
            };
            phone->onFrame = [&welcomed](const WireReader::Frame& frame) {
                if (frame.type == WireType::welcome) welcomed = true;
            };
            phone->onEnd = [closed](const std::optional<LinkError>&) { *closed = true; };
            if (firstBytesDelaySeconds <= 0) {
                phone->connect(reactor, "127.0.0.1", port);
                return;
            }
            std::shared_ptr<Connection> connection = connectedSocket(reactor, port, deadline);
            // Without a socket there will be no end to report, so the flag is set here; otherwise
            // the loop below would wait until the deadline instead of trying again.
            if (!connection) {
                *closed = true;
                return;
            }
            // The delay starts once the connection stands. The job holds the connection but only a
            // weak reference to the phone, which may have been replaced by then.
            queue.asyncAfter(firstBytesDelaySeconds, [weak = std::weak_ptr<testing::PhoneApp>(phone), connection] {
                if (auto phone = weak.lock()) phone->start(connection);
            });
        });
        ++result.tries;
        while (!welcomed && !*closed && SteadyClock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    result.welcomed = welcomed;
    result.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    queue.async([&] {
        if (phone) {
            // The handler is dropped first, so that this closing is not reported as the end of a
            // try.
            phone->onEnd = nullptr;
            phone->close();
        }
        phone.reset();
    });
    // The locals used by the jobs are destroyed before the queue is, so the last job must have run
    // by here.
    queue.drain();
    return result;
}

}  // namespace quarn::bench
