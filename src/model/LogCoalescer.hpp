#pragma once

#include "base/SerialQueue.hpp"
#include "model/ConnectionLog.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quarn {

// Connection-log lines of one kind that hosts on the network can make the program write as fast
// as they can connect. Below a flood every occurrence is written as it is, with its reason.
//
// A flood is counted, not written, and summed up in one line that says how many there were and
// for which reasons ("ほかに 120 件…（malformed 100、tooLarge 20）"): a summary comes
// kFirstSummarySeconds after counting began, then at most one every kSummaryIntervalSeconds, for
// all addresses together. So a flood of any shape, for hours, writes about a line a minute, and
// the log keeps what came before it. Two kinds of flood:
// - one address: more than kFloodEnds occurrences within kFloodWindowSeconds. Its later
//   occurrences are counted until a window passes without one (windows double while the flood
//   lasts, up to kLongestWindowSeconds); other addresses are still written.
// - many addresses: all of them together may write kFreeLines lines at once, and one more every
//   kFreeLineSeconds; beyond that, every occurrence is counted.
//
// Addresses are tracked only while they are active, and at most kMaxSources at once: beyond
// that they share one count. Used on one serial queue, whose clock times the windows.
class LogCoalescer {
public:
    static constexpr std::size_t kFloodEnds = 10;
    static constexpr double kFloodWindowSeconds = 10.0;
    static constexpr double kFirstWindowSeconds = 1.0;
    static constexpr double kLongestWindowSeconds = 64.0;
    static constexpr std::size_t kFreeLines = 20;
    static constexpr double kFreeLineSeconds = 30.0;
    static constexpr double kFirstSummarySeconds = 1.0;
    static constexpr double kSummaryIntervalSeconds = 60.0;
    static constexpr std::size_t kMaxSources = 256;
    // Reasons named in one summary; the rest are counted together.
    static constexpr std::size_t kMaxReasons = 8;

    // Lines go to `log`, which must outlive the coalescer. `summary` words the line for a count
    // (from ConnectionLogLines); the reasons counted are added to it.
    LogCoalescer(SerialQueue& queue, ConnectionLog& log, std::function<std::string(std::size_t count)> summary);
    ~LogCoalescer();

    LogCoalescer(const LogCoalescer&) = delete;
    LogCoalescer& operator=(const LogCoalescer&) = delete;

    // An occurrence from `source` would be counted now: the caller may hold lines it would write
    // ahead of one.
    bool floods(const std::string& source) const;

    // One occurrence from `source`, for `reason` (empty: none to name), on the queue. True: the
    // caller writes its lines as they are; false: it has been counted for a summary.
    bool occurred(const std::string& source, const std::string& reason = {});

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quarn
