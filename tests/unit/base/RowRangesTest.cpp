/*
 * Checks a set of half-open row spans: how added spans are sorted and merged, and how the set is
 * clipped, aligned to even rows and reduced to fewer spans. The expected results are written as
 * plain pairs and compared with the spans the set holds.
 */
#include "base/RowRanges.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace quarn {
namespace {

RowRanges rangesOf(std::initializer_list<std::pair<int, int>> spans)
{
    RowRanges ranges;
    // Spans go in as listed, so a case can also test adding them out of order.
    for (auto [begin, end] : spans) ranges.add(begin, end);
    return ranges;
}

std::vector<RowRanges::Span> spansOf(std::initializer_list<std::pair<int, int>> spans)
{
    std::vector<RowRanges::Span> result;
    for (auto [begin, end] : spans) result.push_back({begin, end});
    return result;
}

TEST(RowRanges, AddedSpansStaySortedAndMergeWhereTheyOverlapOrTouch)
{
    struct Case {
        std::initializer_list<std::pair<int, int>> added;
        std::initializer_list<std::pair<int, int>> expected;
    };
    // In the fifth case {18, 52} bridges three spans into one. In the sixth, the empty {5, 5} and
    // the reversed {8, 3} add nothing.
    const Case cases[] = {
        {{{10, 20}, {30, 40}}, {{10, 20}, {30, 40}}},
        {{{30, 40}, {10, 20}}, {{10, 20}, {30, 40}}},
        {{{10, 20}, {20, 30}}, {{10, 30}}},
        {{{10, 20}, {15, 35}, {30, 40}}, {{10, 40}}},
        {{{10, 20}, {30, 40}, {50, 60}, {18, 52}}, {{10, 60}}},
        {{{10, 20}, {5, 5}, {8, 3}}, {{10, 20}}},
        {{{10, 20}, {12, 14}}, {{10, 20}}},
    };
    for (const Case& c : cases) {
        RowRanges ranges = rangesOf(c.added);
        EXPECT_EQ(ranges.spans(), spansOf(c.expected));
    }
    EXPECT_EQ(rangesOf({{10, 20}, {30, 40}}).rowCount(), 20);
    EXPECT_TRUE(RowRanges().empty());
}

TEST(RowRanges, ClipsAlignsToRowPairsAndJoinsTheClosestSpans)
{
    // The first span starts below row 0 and the last runs past both limits, so each is cut. With a
    // limit of 101 the last ends at 101, not rounded up to 102.
    const RowRanges ranges = rangesOf({{-4, 3}, {9, 12}, {15, 20}, {50, 61}, {90, 120}});
    EXPECT_EQ(ranges.clippedTo(100).spans(), spansOf({{0, 3}, {9, 12}, {15, 20}, {50, 61}, {90, 100}}));
    // Odd edges widen to the row pair around them; spans that then meet are one.
    EXPECT_EQ(ranges.evenAligned(101).spans(), spansOf({{0, 4}, {8, 12}, {14, 20}, {50, 62}, {90, 101}}));

    RowRanges limited = ranges.clippedTo(100);
    // The gaps are 6, 3, 30 and 29 rows. Closing the 3 and then the 6 leaves three spans, the
    // first being {0, 20}.
    limited.limitTo(3);
    EXPECT_EQ(limited.spans(), spansOf({{0, 20}, {50, 61}, {90, 100}}));
    // A limit of 0 acts like 1: everything joins into one span and no rows are lost.
    limited.limitTo(0);
    EXPECT_EQ(limited.spans(), spansOf({{0, 100}}));
}

}  // namespace
}  // namespace quarn
