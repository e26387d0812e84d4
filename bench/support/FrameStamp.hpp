#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn::bench {

// A number drawn into a picture so that it can be read back from a decoded video frame: a
// square of 4 x 4 black or white cells, 12 bits of the number and 4 bits that check them, big
// enough to come through a lossy encoder unchanged.
namespace FrameStamp {

constexpr int kCell = 16;
constexpr int kSide = 4 * kCell;
// Numbers are taken modulo this.
constexpr int kNumbers = 1 << 12;

// The stamp of `number` as kSide x kSide pixels of 32-bit BGRX, row by row.
std::vector<std::uint32_t> pixels(int number);

// The number whose stamp is at (left, top) of an 8-bit luma plane, none when none is there; in a
// picture scaled by `scale` from the one it was drawn in, the stamp and its place are scaled too.
std::optional<int> read(const std::uint8_t* luma, std::size_t stride, int left, int top, double scale = 1);

}  // namespace FrameStamp

}  // namespace quarn::bench
