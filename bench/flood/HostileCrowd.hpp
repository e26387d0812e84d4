#pragma once

#include "base/ThreadQueue.hpp"
#include "support/PhoneApp.hpp"
#include "transport/net/IoReactor.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarn::bench {

// Hostile hosts on the loopback interface: 1,000 connections that never speak, 300 unknown
// phones that finish the handshake, say hello and stay silent (with the extended display on,
// each is one the server's owner would ask the user about), and 20 that keep sending 64 MiB
// frames, three connections each.
class HostileCrowd {
public:
    struct Figures {
        int idleOpened = 0;
        int silentGreeted = 0;
        int floodConnections = 0;
        std::uint64_t floodBytesSent = 0;
    };

    static constexpr int kIdleConnections = 1000;
    static constexpr int kSilentPhones = 300;
    static constexpr int kFloodingPhones = 20;
    static constexpr int kFloodRounds = 3;

    explicit HostileCrowd(std::uint16_t port);
    ~HostileCrowd();

    HostileCrowd(const HostileCrowd&) = delete;
    HostileCrowd& operator=(const HostileCrowd&) = delete;

    // Opens the idle connections and brings the silent phones to their hello, batch by batch;
    // returns once they are settled, with the flooding phones started.
    void start();
    // Waits for the flooding phones' last connection to be closed; then the figures.
    Figures finish();

private:
    void flood(int index, int round);

    std::uint16_t port_;
    IoReactor reactor_;
    ThreadQueue queue_{"crowd"};
    std::vector<int> idle_;
    std::vector<std::shared_ptr<testing::PhoneApp>> phones_;  // touched on queue_
    Figures figures_;
    std::atomic<int> silentGreeted_ = 0;
    std::atomic<int> floodsLeft_ = kFloodingPhones * kFloodRounds;
    std::atomic<std::uint64_t> floodBytes_ = 0;
};

}  // namespace quarn::bench
