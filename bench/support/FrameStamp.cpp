/*
 * Turns a number into a square of black and white cells and reads it back from luma. pixels() and
 * read() share one layout and must change together: bit n sits in column n % 4 and row n / 4, with
 * the check bits above the number's.
 */
#include "support/FrameStamp.hpp"

namespace quarn::bench::FrameStamp {

namespace {

constexpr int kNumberBits = 12;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Between black and white in video-range luma.
constexpr int kLumaMiddle = 126;

// XORs the three 4-bit groups with 5: 0x123 gives 5. Thanks to the 5, neither an all-black nor an
// all-white square passes as a stamp.
int check(int number)
{
    return (number ^ (number >> 4) ^ (number >> 8) ^ 0x5) & 0xF;
}

}  // namespace

std::vector<std::uint32_t> pixels(int number)
{
    number %= kNumbers;
    const int bits = number | check(number) << kNumberBits;
    std::vector<std::uint32_t> square(static_cast<std::size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int bit = (y / kCell) * 4 + x / kCell;
            square[static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)] = (bits >> bit & 1) ? kWhite : 0;
        }
    }
    return square;
}

std::optional<int> read(const std::uint8_t* luma, std::size_t stride, int left, int top, double scale)
{
    int bits = 0;
    for (int bit = 0; bit < 16; ++bit) {
        // Samples the middle of the cell, farthest from blurred edges: bit 5 with left 100 and
        // scale 0.5 is read at x = (100 + 16 + 8) * 0.5 = 62.
        const int x = static_cast<int>((left + (bit % 4) * kCell + kCell / 2) * scale);
        const int y = static_cast<int>((top + (bit / 4) * kCell + kCell / 2) * scale);
        if (luma[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] > kLumaMiddle) bits |= 1 << bit;
    }
    const int number = bits & (kNumbers - 1);
    if (bits >> kNumberBits != check(number)) return std::nullopt;
    return number;
}

}  // namespace quarn::bench::FrameStamp
