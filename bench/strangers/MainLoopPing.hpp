#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quarn::bench {

// How long the program's main thread takes to answer, measured from outside: a thread of its own
// connects to the program's single-instance socket every few milliseconds and sends a line the
// program does not know, which its main loop answers by closing the connection, between the
// program's main-queue jobs. One ping is out at a time, so a stalled main thread shows as one
// long round trip.
class MainLoopPing {
public:
    // The pause after each answer before the next ping.
    static constexpr double kIntervalSeconds = 0.005;

    // Starts pinging the program listening at `socket`.
    explicit MainLoopPing(std::filesystem::path socket);
    ~MainLoopPing();

    MainLoopPing(const MainLoopPing&) = delete;
    MainLoopPing& operator=(const MainLoopPing&) = delete;

    // The round trips since the last call, in seconds, in the order they were measured.
    std::vector<double> take();
    // Stops pinging; answers how many pings could not connect.
    long stop();

private:
    void run();
    // One ping's round trip in seconds; none when it could not connect or was stopped.
    std::optional<double> ping();

    std::filesystem::path socket_;
    std::atomic<bool> running_ = true;
    std::atomic<long> failed_ = 0;
    std::mutex mutex_;
    std::vector<double> roundTrips_;  // under mutex_
    std::thread thread_;
};

}  // namespace quarn::bench
