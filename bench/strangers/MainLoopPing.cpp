/*
 * Times a local socket's peer from just before connecting until it closes the connection. The
 * constructor starts a thread in run(), which calls ping() over and over and stores each result
 * under the mutex, where take() swaps the batch out. stop() clears the running flag, joins the
 * thread and only then reads the failure count.
 */
#include "strangers/MainLoopPing.hpp"

#include "base/UniqueFd.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

namespace quarn::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a thread waiting for an answer looks whether it should stop.
constexpr int kWaitSliceMilliseconds = 50;
constexpr char kUnknownLine[] = "ping\n";

}  // namespace

// thread_ is the last member declared, so the flag, the mutex and the vector exist before run()
// touches them.
MainLoopPing::MainLoopPing(std::filesystem::path socket) : socket_(std::move(socket)), thread_([this] { run(); })
{}

MainLoopPing::~MainLoopPing()
{
    stop();
}

std::vector<double> MainLoopPing::take()
{
    std::lock_guard lock(mutex_);
    return std::exchange(roundTrips_, {});
}

long MainLoopPing::stop()
{
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return failed_;
}

void MainLoopPing::run()
{
    while (running_) {
        if (std::optional<double> roundTrip = ping()) {
            std::lock_guard lock(mutex_);
            roundTrips_.push_back(*roundTrip);
        } else if (running_) {
            // A ping cut short by stop() also returns nothing, so it counts as failed only while
            // running_ still holds.
            ++failed_;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kIntervalSeconds));
    }
}

std::optional<double> MainLoopPing::ping()
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_.string();
    // The path needs room for its terminating zero, so one exactly as long as sun_path is refused
    // too.
    if (!fd || path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto sent = SteadyClock::now();
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    if (::write(fd.get(), kUnknownLine, sizeof kUnknownLine - 1) != sizeof kUnknownLine - 1) return std::nullopt;
    // The answer is the end of the connection.
    for (;;) {
        if (!running_) return std::nullopt;
        pollfd readable{fd.get(), POLLIN, 0};
        // A timeout goes round again to recheck running_, so a silent peer holds up stop() for
        // about one slice.
        if (::poll(&readable, 1, kWaitSliceMilliseconds) <= 0) continue;
        char ignored[64];
        const ssize_t got = ::read(fd.get(), ignored, sizeof ignored);
        if (got <= 0) break;
    }
    return std::chrono::duration<double>(SteadyClock::now() - sent).count();
}

}  // namespace quarn::bench
