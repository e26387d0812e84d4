#pragma once

#include <cstddef>
#include <vector>

namespace quarn {

// A set of picture rows as sorted, disjoint, non-adjacent half-open spans [begin, end).
class RowRanges {
public:
    struct Span {
        int begin = 0;
        int end = 0;

        int rows() const { return end - begin; }
        bool operator==(const Span&) const = default;
    };

    RowRanges() = default;
    // Rows [0, height).
    static RowRanges all(int height);

    // Adds rows [begin, end); an empty or inverted span adds nothing.
    void add(int begin, int end);
    void add(const RowRanges& other);
    void clear() { spans_.clear(); }

    bool empty() const { return spans_.empty(); }
    const std::vector<Span>& spans() const { return spans_; }
    int rowCount() const;

    // Only the rows in [0, height).
    RowRanges clippedTo(int height) const;
    // Every span widened outwards to even rows (where a 4:2:0 picture's chroma rows begin and
    // end), then clipped to [0, height).
    RowRanges evenAligned(int height) const;
    // Joins the spans closest to each other until at most `count` remain (each join also takes
    // the rows between the two).
    void limitTo(std::size_t count);

    bool operator==(const RowRanges&) const = default;

private:
    std::vector<Span> spans_;
};

}  // namespace quarn
