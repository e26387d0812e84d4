#pragma once

#include "base/ThreadQueue.hpp"
#include "support/PhoneApp.hpp"
#include "transport/net/IoReactor.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarn::bench {

// Phones the server has never seen that come back as soon as they are closed: each of
// `phones` finishes its handshake with a new key, says hello, and when its connection ends
// connects again as another new phone. Runs on a queue of its own until `stop()`.
class StrangerChurn {
public:
    StrangerChurn(std::uint16_t port, int phones);
    ~StrangerChurn();

    StrangerChurn(const StrangerChurn&) = delete;
    StrangerChurn& operator=(const StrangerChurn&) = delete;

    // Closes every phone; returns how many connections they made in all.
    long stop();

private:
    void connect(std::size_t index);

    std::uint16_t port_;
    IoReactor reactor_;
    ThreadQueue queue_{"strangers"};
    std::vector<std::shared_ptr<testing::PhoneApp>> phones_;  // touched on queue_
    bool stopping_ = false;                                   // touched on queue_
    std::atomic<long> connections_ = 0;
};

}  // namespace quarn::bench
