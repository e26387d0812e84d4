#include "transport/StrangerLog.hpp"

#include "base/ManualQueue.hpp"
#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"
#include "support/ConnectionLogRecorder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quarn {
namespace {

// What a written line costs in the file: its time stamp, two blanks and the line feed besides.
constexpr std::size_t kLineOverheadBytes = std::string_view("2026-12-17 09:00:00  \n").size();
// The part of the log that survives a cut: a line stays while less than this follows it.
constexpr std::size_t kKeptBytes = 128'000;

// What a flood wrote: the bytes its lines take in the file, and the connections they account
// for, one for each line `isOne` picks and the count of each summary.
struct FloodWritten {
    std::size_t bytes = 0;
    long connections = 0;
};
FloodWritten tally(const std::vector<std::string>& lines, const std::function<bool(const std::string&)>& isOne)
{
    const std::string summary = "ほかに ";
    FloodWritten written;
    for (const std::string& line : lines) {
        written.bytes += line.size() + kLineOverheadBytes;
        if (line.starts_with(summary)) written.connections += std::stol(line.substr(summary.size()));
        else if (isOne(line)) ++written.connections;
    }
    return written;
}

// Floods of strangers whose handshakes never finish, for an hour, from hosts of every pattern.
// What they make the log write stays small enough that a line written before them (an admission,
// a refusal) is still in the log afterwards, and every connection is written or counted.
TEST(StrangerLog, AnHourOfFloodLeavesTheLinesBeforeItInTheLog)
{
    constexpr int kConnectionsPerSecond = 20;
    constexpr int kSeconds = 3600;
    struct Case {
        const char* what;
        std::function<std::string(int)> source;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a new address per connection", [](int i) { return "2001:db8::" + std::to_string(i); }},
             {"64 fixed addresses", [](int i) { return "192.168.1." + std::to_string(i % 64); }},
             {"one address", [](int) { return std::string("192.168.1.66"); }},
         }) {
        ManualQueue queue;
        testing::ConnectionLogRecorder log;
        StrangerLog strangers(queue, log);
        const int connections = kConnectionsPerSecond * kSeconds;
        for (int i = 0; i < connections; ++i) {
            const std::string name = "#" + std::to_string(i);
            const std::string source = c.source(i);
            std::string held = strangers.came(name, source, source + ":50000");
            // One in ten is closed to make room for others; the rest end with an error.
            if (i % 10 == 0) strangers.closedForRoom(name, source, held, std::nullopt);
            else strangers.unfinished(name, source, held, "tooLarge");
            queue.advance(1.0 / kConnectionsPerSecond);
        }
        queue.advance(2 * LogCoalescer::kSummaryIntervalSeconds);

        const FloodWritten written = tally(log.take(), [](const std::string& line) {
            return line.ends_with("空きを作るために閉じました") || line.ends_with("切れました：tooLarge");
        });
        EXPECT_LT(written.bytes, kKeptBytes / 2) << c.what;
        EXPECT_EQ(written.connections, connections) << c.what;
    }
}

// Strangers that finish their handshakes (a new key costs a host nothing) and then say hello,
// for an hour: once they flood they are counted, and the lines of each one that is not (its
// accepted, key and hello lines) still leave the log's history in place.
TEST(StrangerLog, AnHourOfStrangersThatFinishTheirHandshakesIsCounted)
{
    constexpr int kConnectionsPerSecond = 20;
    constexpr int kSeconds = 3600;
    ManualQueue queue;
    testing::ConnectionLogRecorder log;
    StrangerLog strangers(queue, log);
    const int connections = kConnectionsPerSecond * kSeconds;
    for (int i = 0; i < connections; ++i) {
        const std::string name = "#" + std::to_string(i);
        const std::string source = "2001:db8:" + std::to_string(i) + "::";
        std::string held = strangers.came(name, source, "[" + source + "1]:50000");
        if (strangers.secured(source, held)) {
            EXPECT_TRUE(held.empty());
            log.note(ConnectionLogLines::keyChecked(name, "0123abcd"));
            log.note(ConnectionLogLines::named(name, "phone", "A1B2C3D4", false));
        }
        queue.advance(1.0 / kConnectionsPerSecond);
    }
    queue.advance(2 * LogCoalescer::kSummaryIntervalSeconds);

    const FloodWritten written =
        tally(log.take(), [](const std::string& line) { return line.find(" 鍵を確かめました") != std::string::npos; });
    EXPECT_LT(written.bytes, kKeptBytes / 2);
    EXPECT_EQ(written.connections, connections);
}

}  // namespace
}  // namespace quarn
