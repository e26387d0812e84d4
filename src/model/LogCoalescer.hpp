#pragma once

#include "base/SerialQueue.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quarn {

// Connection-log lines of one kind that a host on the network can make the program write as
// fast as it can connect. Below a flood every occurrence is written as it is, with its reason.
// More than kFloodEnds occurrences within kFloodWindowSeconds from one address is a flood: from then on
// that address's occurrences are only counted, and a summary line says how many there were and
// for which reasons ("ほかに 120 件…（malformed 100、tooLarge 20）"). Summaries are written at the
// end of windows that double while the flood lasts, up to kLongestWindowSeconds, so a flood that lasts
// for hours writes a few lines an hour and the log keeps what came before it; a window that
// ends with nothing counted ends the flood.
//
// Addresses are tracked only while they are active, and at most kMaxSources at once: beyond
// that they share one count. Used on one serial queue, whose clock times the windows.
class LogCoalescer {
public:
    static constexpr std::size_t kFloodEnds = 10;
    static constexpr double kFloodWindowSeconds = 10.0;
    static constexpr double kFirstWindowSeconds = 1.0;
    static constexpr double kLongestWindowSeconds = 64.0;
    static constexpr std::size_t kMaxSources = 256;
    // Reasons named in one summary; the rest are counted together.
    static constexpr std::size_t kMaxReasons = 8;

    // `summary` words the line for a count (from ConnectionLogLines); the reasons counted are
    // added to it.
    LogCoalescer(SerialQueue& queue, std::function<std::string(std::size_t count)> summary);
    ~LogCoalescer();

    LogCoalescer(const LogCoalescer&) = delete;
    LogCoalescer& operator=(const LogCoalescer&) = delete;

    // `source` floods now: the caller may hold lines it would write ahead of an occurrence.
    bool floods(const std::string& source) const;

    // One occurrence from `source`, for `reason` (empty: none to name), on the queue. True: the
    // caller writes its lines as they are; false: it has been counted for a summary.
    bool occurred(const std::string& source, const std::string& reason = {});

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quarn
