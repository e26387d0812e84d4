/*
 * Paints BGRA pictures in memory, has BgraConverter turn them into luma and chroma planes, and
 * compares chosen samples with values worked out beforehand. The target size is fixed when a
 * converter is built, while the source size and stride come with each convert call, so one
 * converter is fed several pictures in a row. A picture that can't be read gives an empty result,
 * which is why the tests assert the buffer before they read its planes.
 */
#include "platform/ffmpeg/BgraConverter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace quarn::ffmpeg {
namespace {

struct Colour {
    std::uint8_t r, g, b;
};

// A BGRA picture whose left half is `left` and right half `right`, rows padded past the width
// as X pads them.
std::vector<std::uint8_t> halves(int width, int height, std::size_t stride, Colour left, Colour right)
{
    // Padding keeps the 0xEE fill, because the loops write only width * 4 bytes of each row.
    // Padding mistaken for pixels would come out light grey instead of one of the two colours.
    std::vector<std::uint8_t> bgra(stride * static_cast<std::size_t>(height), 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour c = x < width / 2 ? left : right;
            std::uint8_t* p = &bgra[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            // The fourth byte is zero, yet the tests expect the colours at full strength: it must
            // not be taken as transparency.
            p[3] = 0;
        }
    }
    return bgra;
}

// Allows 2 steps either way, since scaling and fixed-point colour arithmetic may round
// differently: for 63, anything from 61 to 65 passes.
void expectNear(int actual, int expected, const char* what)
{
    EXPECT_LE(std::abs(actual - expected), 2) << what << " is " << actual << ", expected about " << expected;
}

TEST(BgraConverter, ConvertsToBt709VideoRange)
{
    struct Case {
        Colour colour;
        int y, cb, cr;
    };
    // Worked for red: Y = 16 + 219 * 0.2126 = 62.6, so 63; Cr is at its upper end, 128 + 112 =
    // 240; Cb = 128 - 224 * 0.2126 / 1.8556 = 102.3, so 102. Full-range output would give white a
    // Y of 255 and fail.
    const Case cases[] = {
        {{255, 255, 255}, 235, 128, 128}, {{0, 0, 0}, 16, 128, 128},   {{255, 0, 0}, 63, 102, 240},
        {{0, 255, 0}, 173, 42, 26},       {{0, 0, 255}, 32, 240, 118},
    };
    BgraConverter converter(16, 8);
    for (const Case& c : cases) {
        auto bgra = halves(16, 8, 16 * 4, c.colour, c.colour);
        auto buffer = converter.convert(bgra.data(), 16 * 4, 16, 8);
        ASSERT_TRUE(buffer);
        SCOPED_TRACE(::testing::Message() << "colour " << int(c.colour.r) << "," << int(c.colour.g) << ","
                                          << int(c.colour.b));
        expectNear(buffer->luma()[buffer->lumaStride() * 4 + 8], c.y, "Y");
        // Chroma has half the rows and interleaves Cb and Cr. Row 2, bytes 8 and 9 are therefore
        // the pair for luma rows 4 and 5, columns 8 and 9, the same spot the Y check reads.
        expectNear(buffer->chroma()[buffer->chromaStride() * 2 + 8], c.cb, "Cb");
        expectNear(buffer->chroma()[buffer->chromaStride() * 2 + 9], c.cr, "Cr");
    }
}

TEST(BgraConverter, ScalesPaddedRowsToTheTargetSize)
{
    constexpr int kWidth = 64, kHeight = 32;
    // 64 * 4 + 48 = 304 bytes per row, so a reader that assumed 256 would drift further into the
    // padding with every row.
    constexpr std::size_t kStride = kWidth * 4 + 48;
    auto bgra = halves(kWidth, kHeight, kStride, {255, 255, 255}, {0, 0, 0});
    BgraConverter converter(kWidth / 2, kHeight / 2);
    // Twice: the same picture comes out of a reused scaler too.
    for (int pass = 0; pass < 2; ++pass) {
        auto buffer = converter.convert(bgra.data(), kStride, kWidth, kHeight);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->width(), kWidth / 2);
        EXPECT_EQ(buffer->height(), kHeight / 2);
        for (int y = 0; y < kHeight / 2; ++y) {
            const std::uint8_t* row = buffer->luma() + buffer->lumaStride() * static_cast<std::size_t>(y);
            // Columns 2 and 29 of 32 lie well away from the edge at column 16, where the scaling
            // filter may mix white and black.
            expectNear(row[2], 235, "left");
            expectNear(row[kWidth / 2 - 3], 16, "right");
        }
    }
}

TEST(BgraConverter, SameSizePicturesComeOutWholeAcrossTheBands)
{
    // Tall enough to be cut into bands; every row pair its own grey, so a band placed at the
    // wrong rows or left out shows.
    constexpr int kWidth = 32, kHeight = 602;
    constexpr std::size_t kStride = kWidth * 4;
    std::vector<std::uint8_t> bgra(kStride * kHeight);
    // Rows 0 and 1 get 20, rows 2 and 3 get 21, and so on up to 219; the greys start over at row
    // 400. Both rows of a pair match because they share one chroma row.
    auto greyOf = [](int y) { return static_cast<std::uint8_t>(20 + (y / 2) % 200); };
    for (int y = 0; y < kHeight; ++y) {
        std::fill_n(&bgra[static_cast<std::size_t>(y) * kStride], kStride, greyOf(y));
    }
    BgraConverter converter(kWidth, kHeight);
    for (int pass = 0; pass < 3; ++pass) {
        auto buffer = converter.convert(bgra.data(), kStride, kWidth, kHeight);
        ASSERT_TRUE(buffer);
        for (int y = 0; y < kHeight; ++y) {
            // Scales 0..255 to 16..235, with 127 added to round to the nearest: grey 20 gives 16 +
            // (4380 + 127) / 255 = 33.
            int expected = 16 + (greyOf(y) * 219 + 127) / 255;
            SCOPED_TRACE(::testing::Message() << "row " << y);
            expectNear(buffer->luma()[buffer->lumaStride() * static_cast<std::size_t>(y) + 5], expected, "Y");
        }
        for (int y = 0; y < kHeight / 2; ++y) {
            // Grey carries no colour, so chroma must sit at its midpoint of 128 whatever the
            // brightness.
            expectNear(buffer->chroma()[buffer->chromaStride() * static_cast<std::size_t>(y) + 4], 128, "Cb");
        }
    }
    // A picture of another size afterwards is converted (scaled) as well.
    auto smaller = converter.convert(bgra.data(), kStride, kWidth, kHeight / 2);
    ASSERT_TRUE(smaller);
    // The source had 301 rows, but the output keeps the 602 the converter was built for.
    EXPECT_EQ(smaller->height(), kHeight);
}

TEST(BgraConverter, RefusesPicturesItCannotRead)
{
    std::vector<std::uint8_t> bgra(64 * 4 * 4);
    BgraConverter converter(8, 8);
    EXPECT_FALSE(converter.convert(nullptr, 64, 16, 4));
    // 16 pixels of 4 bytes need 64, so 63 is one byte short.
    EXPECT_FALSE(converter.convert(bgra.data(), 63, 16, 4)) << "a stride shorter than a row";
    EXPECT_FALSE(converter.convert(bgra.data(), 64, 0, 4));
    EXPECT_FALSE(converter.convert(bgra.data(), 64, 16, -1));
    // The same arguments without a flaw are accepted, which shows that the refusals above came
    // from the one changed value and left the converter usable.
    EXPECT_TRUE(converter.convert(bgra.data(), 64, 16, 4));
}

}  // namespace
}  // namespace quarn::ffmpeg
