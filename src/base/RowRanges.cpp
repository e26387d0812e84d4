/*
 * Maintains a set of rows as sorted spans that neither overlap nor touch. Adding a span merges it
 * with its neighbours, and clipping and aligning rebuild the set through the same step, so the
 * rule holds for their results too.
 */
#include "base/RowRanges.hpp"

#include <algorithm>

namespace quarn {

RowRanges RowRanges::all(int height)
{
    RowRanges ranges;
    ranges.add(0, height);
    return ranges;
}

void RowRanges::add(int begin, int end)
{
    if (begin >= end) return;
    // The first span that ends at or after `begin` (touching spans merge).
    auto first =
        std::lower_bound(spans_.begin(), spans_.end(), begin, [](const Span& span, int row) { return span.end < row; });
    auto last = first;
    // Adding [4, 8) to [0, 4) and [8, 10) touches both, and the three become [0, 10).
    while (last != spans_.end() && last->begin <= end) {
        begin = std::min(begin, last->begin);
        end = std::max(end, last->end);
        ++last;
    }
    first = spans_.erase(first, last);
    spans_.insert(first, Span{begin, end});
}

void RowRanges::add(const RowRanges& other)
{
    for (const Span& span : other.spans_) add(span.begin, span.end);
}

int RowRanges::rowCount() const
{
    int rows = 0;
    for (const Span& span : spans_) rows += span.rows();
    return rows;
}

RowRanges RowRanges::clippedTo(int height) const
{
    RowRanges clipped;
    // A span wholly outside comes out inverted, as [12, 15) does at height 10, and `add` drops it.
    for (const Span& span : spans_) clipped.add(std::max(span.begin, 0), std::min(span.end, height));
    return clipped;
}

RowRanges RowRanges::evenAligned(int height) const
{
    RowRanges aligned;
    for (const Span& span : spans_) {
        // [5, 7) becomes [4, 8), or [4, 7) when the height is 7.
        int begin = span.begin - (span.begin & 1);
        aligned.add(std::max(begin, 0), std::min(span.end + (span.end & 1), height));
    }
    return aligned;
}

void RowRanges::limitTo(std::size_t count)
{
    // A count of zero is treated as one, since joining cannot go below a single span.
    while (spans_.size() > std::max<std::size_t>(count, 1)) {
        std::size_t closest = 0;
        for (std::size_t i = 1; i + 1 < spans_.size(); ++i) {
            // For [0, 2), [5, 6), [7, 9) the gaps are 3 and 1, so the last two join into [5, 9).
            // Equal gaps leave the earlier pair chosen.
            if (spans_[i + 1].begin - spans_[i].end < spans_[closest + 1].begin - spans_[closest].end) closest = i;
        }
        spans_[closest].end = spans_[closest + 1].end;
        spans_.erase(spans_.begin() + static_cast<long>(closest) + 1);
    }
}

}  // namespace quarn
