#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quarn::bench {

// Hosts that connect again when they are closed: one raw connection from each of `sources`
// (numeric addresses of this machine, another host each as the server sees it; an address may
// come more than once), reopened `reconnectSeconds` after the server has closed it. With no
// `byteEverySeconds` every second connection sends a byte (a handshake begun and never finished)
// and the others nothing; with it, each sends a byte that often from its start, as a crowd that
// holds its connections open does. Runs on a thread of its own until `stop()`.
class ReconnectChurn {
public:
    struct Config {
        std::vector<std::string> sources;
        double reconnectSeconds = 0;
        double byteEverySeconds = 0;
    };

    ReconnectChurn(std::uint16_t port, Config config);
    ~ReconnectChurn();

    ReconnectChurn(const ReconnectChurn&) = delete;
    ReconnectChurn& operator=(const ReconnectChurn&) = delete;

    // Closes every connection; returns how many were opened in all.
    long stop();

private:
    void run();

    std::uint16_t port_;
    const Config config_;
    std::atomic<bool> running_ = true;
    long connections_ = 0;
    std::thread thread_;
};

}  // namespace quarn::bench
