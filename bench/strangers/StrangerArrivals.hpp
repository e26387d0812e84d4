#pragma once

#include "base/Cancellable.hpp"
#include "base/ThreadQueue.hpp"
#include "support/PhoneApp.hpp"
#include "transport/net/IoReactor.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace quarn::bench {

// Phones the program has never seen, arriving at a steady rate: each connects to 127.0.0.1 with
// a new key, finishes its handshake, says hello and closes its connection a moment later, so
// that the program asks about each and withdraws the question again. Runs on a queue of its own
// until `stop()`.
class StrangerArrivals {
public:
    StrangerArrivals(std::uint16_t port, double phonesPerSecond, double staySeconds);
    ~StrangerArrivals();

    StrangerArrivals(const StrangerArrivals&) = delete;
    StrangerArrivals& operator=(const StrangerArrivals&) = delete;

    // Stops the arrivals and closes every phone still connected; returns how many said hello.
    long stop();

private:
    void arrive();

    std::uint16_t port_;
    double intervalSeconds_;
    double staySeconds_;
    IoReactor reactor_;
    ThreadQueue queue_{"strangers"};
    Cancellable arrivals_;                                          // touched on queue_
    std::map<long, std::shared_ptr<testing::PhoneApp>> connected_;  // touched on queue_
    long arrived_ = 0;                                              // touched on queue_
    std::atomic<long> greeted_ = 0;
};

}  // namespace quarn::bench
