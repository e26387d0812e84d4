#include "model/LogCoalescer.hpp"

#include "base/ManualQueue.hpp"
#include "model/ConnectionLogLines.hpp"
#include "support/ConnectionLogRecorder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

const std::string kHost = "192.168.1.30";
const std::string kOtherHost = "192.168.1.31";

class LogCoalescerTest : public ::testing::Test {
protected:
    // `perSecond` occurrences a second from `source` for `seconds`, from now; how many the
    // caller was let write.
    int flood(const std::string& source, int perSecond, double seconds, const std::string& reason = "malformed")
    {
        int written = 0;
        const int count = static_cast<int>(perSecond * seconds);
        for (int i = 0; i < count; ++i) {
            if (coalescer.occurred(source, reason)) ++written;
            main.advance(1.0 / perSecond);
        }
        return written;
    }

    // The counts the summary lines in the log give.
    std::vector<long> summaryCounts()
    {
        std::vector<long> counts;
        for (const std::string& line : log.take()) {
            EXPECT_EQ(line.rfind("ほかに ", 0), 0u) << line;
            counts.push_back(std::stol(line.substr(std::string("ほかに ").size())));
        }
        return counts;
    }

    ManualQueue main;
    testing::ConnectionLogRecorder log;
    LogCoalescer coalescer{main, log, ConnectionLogLines::othersUnfinished};
};

TEST_F(LogCoalescerTest, BelowAFloodEveryOccurrenceIsWrittenAsItIs)
{
    // A phone failing three times in ten seconds, then a host's ten failures in ten seconds.
    EXPECT_EQ(flood(kHost, 1, 3.0), 3);
    main.advance(10.0);
    EXPECT_EQ(flood(kHost, 2, 5.0), 10);
    // The eleventh within the same ten seconds is a flood; another address is not.
    EXPECT_TRUE(coalescer.occurred(kOtherHost, "malformed"));
    EXPECT_FALSE(coalescer.floods(kHost));
    EXPECT_FALSE(coalescer.occurred(kHost, "malformed"));
    EXPECT_TRUE(coalescer.floods(kHost));
    EXPECT_FALSE(coalescer.floods(kOtherHost));
    main.advance(1.0);
    EXPECT_EQ(log.take(), std::vector<std::string>{"ほかに 1 件の接続が鍵を確かめる前に終わりました（malformed 1）"});
    // A window with nothing counted ends the flood.
    main.advance(2.0);
    EXPECT_FALSE(coalescer.floods(kHost));
    EXPECT_TRUE(coalescer.occurred(kHost, "malformed"));
    EXPECT_TRUE(log.take().empty());
}

TEST_F(LogCoalescerTest, AFloodIsSummedUpWithTheReasonsItCounted)
{
    for (int i = 0; i < 130; ++i) {
        const char* reason = i < 110 ? "malformed" : i < 129 ? "tooLarge" : "";
        EXPECT_EQ(coalescer.occurred(kHost, reason), i < 10) << i;
    }
    main.advance(1.0);
    EXPECT_EQ(log.take(), std::vector<std::string>{
                              "ほかに 120 件の接続が鍵を確かめる前に終わりました（malformed 100、tooLarge 19）"});
}

TEST_F(LogCoalescerTest, AFloodIsSummedUpSoonThenAtMostOnceAMinute)
{
    EXPECT_EQ(flood(kHost, 100, 10.0), 10);
    main.advance(LogCoalescer::kSummaryIntervalSeconds + 10.0);
    // The first second, then the rest a minute after the first summary; then nothing.
    const std::vector<long> counts = summaryCounts();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_NEAR(counts[0], 100, 1);
    EXPECT_EQ(counts[0] + counts[1], 990);
    main.advance(2 * LogCoalescer::kSummaryIntervalSeconds);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(LogCoalescerTest, AnHourLongFloodWritesAboutOneLineAMinute)
{
    EXPECT_EQ(flood(kHost, 10, 3600.0), 10);
    const std::size_t lines = log.take().size();
    const auto perHour = static_cast<std::size_t>(3600 / LogCoalescer::kSummaryIntervalSeconds);
    EXPECT_GE(lines, perHour - 1);
    EXPECT_LE(lines, perHour + 1);
}

TEST_F(LogCoalescerTest, ManyAddressesTogetherWriteAFewLinesThenShareOneCount)
{
    // Each address once, far more than are tracked: none floods on its own.
    auto address = [](std::size_t i) { return "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
    const std::size_t addresses = 4 * LogCoalescer::kMaxSources;
    int written = 0;
    for (std::size_t i = 0; i < addresses; ++i) {
        if (coalescer.occurred(address(i))) ++written;
    }
    EXPECT_EQ(written, static_cast<int>(LogCoalescer::kFreeLines));
    EXPECT_TRUE(coalescer.floods("10.9.9.9"));
    main.advance(LogCoalescer::kFirstSummarySeconds);
    EXPECT_EQ(summaryCounts(), std::vector<long>{static_cast<long>(addresses - LogCoalescer::kFreeLines)});
    // A free line comes back every so often.
    main.advance(LogCoalescer::kFreeLineSeconds);
    EXPECT_FALSE(coalescer.floods("10.9.9.9"));
    EXPECT_TRUE(coalescer.occurred("10.9.9.9"));
    EXPECT_FALSE(coalescer.occurred("10.9.9.10"));
    // All of them, after a quiet while.
    main.advance(LogCoalescer::kFreeLines * LogCoalescer::kFreeLineSeconds);
    written = 0;
    for (std::size_t i = 0; i < addresses; ++i) {
        if (coalescer.occurred(address(i))) ++written;
    }
    EXPECT_EQ(written, static_cast<int>(LogCoalescer::kFreeLines));
}

}  // namespace
}  // namespace quarn
