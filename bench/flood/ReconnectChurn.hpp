#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace quarn::bench {

// A host that connects again as soon as it is closed: each of `peers` raw connections, all from
// 127.0.0.2 (another host than the phones on 127.0.0.1, as the server sees it), is reopened the
// moment the server closes it. Every second one sends a byte (a handshake begun and never
// finished), the others nothing. Runs on a thread of its own until `stop()`.
class ReconnectChurn {
public:
    ReconnectChurn(std::uint16_t port, int peers);
    ~ReconnectChurn();

    ReconnectChurn(const ReconnectChurn&) = delete;
    ReconnectChurn& operator=(const ReconnectChurn&) = delete;

    // Closes every connection; returns how many were opened in all.
    long stop();

private:
    void run();

    std::uint16_t port_;
    int peers_;
    std::atomic<bool> running_ = true;
    long connections_ = 0;
    std::thread thread_;
};

}  // namespace quarn::bench
