#include "model/LogCoalescer.hpp"

#include "base/ManualQueue.hpp"
#include "support/ConnectionLogRecorder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

class LogCoalescerTest : public ::testing::Test {
protected:
    // `perSecond` occurrences a second for `seconds`, from now; how many the caller was let write.
    int flood(int perSecond, double seconds)
    {
        int written = 0;
        const int count = static_cast<int>(perSecond * seconds);
        for (int i = 0; i < count; ++i) {
            if (coalescer.occurred()) ++written;
            main.advance(1.0 / perSecond);
        }
        return written;
    }

    ManualQueue main;
    testing::ConnectionLogRecorder log;
    LogCoalescer coalescer{main, [](std::size_t count) { return "ほかに " + std::to_string(count) + " 件"; }};
};

TEST_F(LogCoalescerTest, AFloodWritesItsFirstLineThenCountsInWindowsThatDoubleWhileItLasts)
{
    EXPECT_EQ(flood(100, 10.0), 1);
    main.advance(30.0);
    // Windows of 1, 2, 4 and 8 s; the flood ends within the fourth, and the fifth closes empty.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"ほかに 99 件", "ほかに 200 件", "ほかに 400 件",
                                                    "ほかに 300 件"}));

    // Quiet again: the next one is written as it is, and a single one writes nothing more.
    EXPECT_TRUE(coalescer.occurred());
    main.advance(1.0);
    EXPECT_TRUE(log.take().empty());
    main.advance(0.5);
    EXPECT_TRUE(coalescer.occurred());
}

TEST_F(LogCoalescerTest, AnHourLongFloodWritesAboutOneLineAMinute)
{
    EXPECT_EQ(flood(10, 3600.0), 1);
    const std::size_t lines = log.take().size();
    EXPECT_GE(lines, 3600 / static_cast<std::size_t>(LogCoalescer::kLongestWindowSeconds));
    EXPECT_LE(lines, 6 + 3600 / static_cast<std::size_t>(LogCoalescer::kLongestWindowSeconds));
}

}  // namespace
}  // namespace quarn
