#pragma once

#include "platform/CompressionSession.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace quarn::sim {

// The simulated machine's encoders: the real libavcodec sessions, on a machine whose set of
// encoders tests can narrow (one without HEVC, one without any), and which keeps a log of what
// every session was asked to do. HEVC still opens only where the real machine has a hardware
// encoder for it.
class SimCompressionService final : public CompressionService {
public:
    // The frame only as a weak reference: a log that kept the capture's pooled buffers alive
    // would leave its pool empty after a few frames, and the capture would stop.
    struct Submission {
        std::weak_ptr<const PixelBuffer> frame;
        double presentationTime = 0;
        bool forceKeyFrame = false;
    };

    SimCompressionService();

    std::atomic<bool> hasHevc{true};
    std::atomic<bool> hasH264{true};

    std::shared_ptr<CompressionSession> makeSession(const CompressionSettings& settings) override;

    // Every frame handed to any session, in order.
    std::vector<Submission> submissions() const;
    // Every average bitrate given to any session after it was made, in order.
    std::vector<std::int64_t> bitrates() const;
    // Sessions made so far, and the settings of the last one.
    int sessionsMade() const;
    CompressionSettings lastSettings() const;

private:
    struct Log {
        mutable std::mutex mutex;
        std::vector<Submission> submissions;
        std::vector<std::int64_t> bitrates;
        int sessions = 0;
        CompressionSettings lastSettings;
    };
    class Session;

    std::shared_ptr<CompressionService> real_;
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

}  // namespace quarn::sim
