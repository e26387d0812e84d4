/*
 * Tests the conversion of BGRA pictures into pooled buffers with a luma plane and a half-size
 * interleaved chroma plane, scaled where the sizes differ. Picture plays the captured image: paint
 * changes it, and convert hands it over with the rows said to have changed. The strictest tests
 * compare planes() of a long-lived converter's buffer with that of a fresh converter, which has no
 * earlier picture to build on. A buffer returns to its pool when the last shared_ptr to it goes,
 * so how long a test holds one decides which old contents a later conversion starts from.
 */
#include "platform/yuv/BgraFrameConverter.hpp"

#include "base/ThreadQueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace quarn {
namespace {

struct Colour {
    std::uint8_t r, g, b;
};

// A BGRA picture, rows padded past the width as X pads them.
struct Picture {
    // The stride is in bytes and must be at least width * 4, as paint does not check it. The 0xEE
    // fill also covers the padding, so padding read as pixels would show up as grey.
    Picture(int width, int height, std::size_t stride)
        : width(width), height(height), stride(stride), bgra(stride * static_cast<std::size_t>(height), 0xEE)
    {}

    // The right and bottom edges are exclusive, and nothing is clipped: the rectangle must lie
    // inside the picture.
    void paint(int left, int top, int right, int bottom, Colour c)
    {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                std::uint8_t* p = &bgra[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4];
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
                // The fourth byte is 0 while the tests expect full colours, so the converter must
                // not take it for opacity.
                p[3] = 0;
            }
        }
    }

    // Without ranges the converter is told of no change; a buffer that has held no picture yet
    // must still come out whole.
    std::shared_ptr<PixelBuffer> convert(BgraFrameConverter& converter, const RowRanges& changed = {}) const
    {
        return converter.convert(bgra.data(), stride, width, height, changed);
    }

    int width;
    int height;
    std::size_t stride;
    std::vector<std::uint8_t> bgra;
};

// The tolerance of 2 leaves room for rounding in the conversion and in the expected values.
void expectNear(int actual, int expected, const char* what)
{
    EXPECT_LE(std::abs(actual - expected), 2) << what << " is " << actual << ", expected about " << expected;
}

// Every luma and chroma byte of the visible picture.
std::vector<std::uint8_t> planes(const PixelBuffer& buffer)
{
    // Rows are copied by width, not by stride, because the bytes between rows are no part of the
    // picture and may differ between equal buffers. A chroma sample takes two bytes, hence the
    // factor 2.
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < buffer.height(); ++y) {
        const std::uint8_t* row = buffer.luma() + buffer.lumaStride() * static_cast<std::size_t>(y);
        bytes.insert(bytes.end(), row, row + buffer.width());
    }
    for (int y = 0; y < buffer.chromaHeight(); ++y) {
        const std::uint8_t* row = buffer.chroma() + buffer.chromaStride() * static_cast<std::size_t>(y);
        bytes.insert(bytes.end(), row, row + 2 * buffer.chromaWidth());
    }
    return bytes;
}

TEST(BgraFrameConverter, ConvertsToBt601VideoRange)
{
    struct Case {
        Colour colour;
        int y, cb, cr;
    };
    // Luma runs from 16 to 235, and chroma from 16 to 240 around 128. Red, for example, gives 16 +
    // 0.299 * 219, about 81.5, for Y and 128 + 112 = 240 for Cr.
    const Case cases[] = {
        {{255, 255, 255}, 235, 128, 128}, {{0, 0, 0}, 16, 128, 128},   {{255, 0, 0}, 82, 90, 240},
        {{0, 255, 0}, 145, 54, 34},       {{0, 0, 255}, 41, 240, 110},
    };
    BgraFrameConverter converter(16, 8, 2);
    for (const Case& c : cases) {
        Picture picture(16, 8, 16 * 4);
        picture.paint(0, 0, 16, 8, c.colour);
        // The converter is shared by the colours and its buffers may still hold the previous one,
        // so all 8 rows are named as changed.
        auto buffer = picture.convert(converter, RowRanges::all(8));
        ASSERT_TRUE(buffer);
        SCOPED_TRACE(::testing::Message()
                     << "colour " << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b));
        // Samples pixel (8, 4), well inside the picture. Chroma is halved both ways, so its row is
        // 2 and its sample 4: Cb at byte 8, Cr at byte 9.
        expectNear(buffer->luma()[buffer->lumaStride() * 4 + 8], c.y, "Y");
        expectNear(buffer->chroma()[buffer->chromaStride() * 2 + 8], c.cb, "Cb");
        expectNear(buffer->chroma()[buffer->chromaStride() * 2 + 9], c.cr, "Cr");
    }
}

TEST(BgraFrameConverter, ScalesPaddedRowsToTheTargetSize)
{
    constexpr int kWidth = 64, kHeight = 32;
    Picture picture(kWidth, kHeight, kWidth * 4 + 48);
    picture.paint(0, 0, kWidth / 2, kHeight, {255, 255, 255});
    picture.paint(kWidth / 2, 0, kWidth, kHeight, {0, 0, 0});
    BgraFrameConverter converter(kWidth / 2, kHeight / 2, 2);
    auto buffer = picture.convert(converter);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width(), kWidth / 2);
    EXPECT_EQ(buffer->height(), kHeight / 2);
    for (int y = 0; y < kHeight / 2; ++y) {
        const std::uint8_t* row = buffer->luma() + buffer->lumaStride() * static_cast<std::size_t>(y);
        // The target is 32 wide with the edge between white and black at column 16. Columns 2 and
        // 29 are far enough from it not to be blended across.
        expectNear(row[2], 235, "left");
        expectNear(row[kWidth / 2 - 3], 16, "right");
    }
}

// Pictures that change a few rows at a time, converted into pooled buffers that are given back
// out of order (and one kept for longer than the converter remembers changes): each buffer must
// hold exactly what a fresh conversion of the whole picture gives.
TEST(BgraFrameConverter, OnlyChangedRowsAreConvertedAndEveryBufferHoldsTheWholePicture)
{
    struct Case {
        int width, height, targetWidth, targetHeight;
    };
    // One size converted as it is, with an odd number of rows, one scaled down and one scaled up.
    for (Case size : {Case{48, 101, 48, 101}, Case{60, 120, 40, 74}, Case{40, 50, 56, 90}}) {
        SCOPED_TRACE(::testing::Message()
                     << size.width << "x" << size.height << " to " << size.targetWidth << "x" << size.targetHeight);
        std::mt19937 random(7);
        Picture picture(size.width, size.height, size.width * 4 + 16);
        picture.paint(0, 0, size.width, size.height, {40, 80, 120});
        // Five buffers are enough for every frame: at most two in held, one in keptLong and the
        // one being converted are out at once.
        BgraFrameConverter converter(size.targetWidth, size.targetHeight, 5);
        std::vector<std::shared_ptr<PixelBuffer>> held;
        std::shared_ptr<PixelBuffer> keptLong;
        for (int frame = 0; frame < 90; ++frame) {
            RowRanges changed;
            for (int band = 0; band < 2; ++band) {
                int top = static_cast<int>(random() % size.height);
                // A band is 1 to 9 rows high, cut off at the bottom of the picture.
                int bottom = std::min(size.height, top + 1 + static_cast<int>(random() % 9));
                auto shade = static_cast<std::uint8_t>(random());
                picture.paint(static_cast<int>(random() % size.width), top, size.width, bottom,
                              {shade, static_cast<std::uint8_t>(255 - shade), static_cast<std::uint8_t>(frame)});
                changed.add(top, bottom);
            }
            auto buffer = picture.convert(converter, changed);
            ASSERT_TRUE(buffer) << "frame " << frame;
            // A new converter has no earlier picture, so it must convert every row though no range
            // is passed. That makes it the reference.
            BgraFrameConverter fresh(size.targetWidth, size.targetHeight, 1);
            auto whole = picture.convert(fresh);
            ASSERT_EQ(planes(*buffer), planes(*whole)) << "frame " << frame;
            // This buffer keeps the contents of frame 3 until it is given back at frame 80, so a
            // later frame that reuses it cannot rely on the last few changes alone.
            if (frame == 3) {
                keptLong = std::move(buffer);
                continue;
            }
            if (frame == 80) keptLong.reset();  // back after more pictures than are remembered
            held.push_back(std::move(buffer));
            if (held.size() > 2) held.erase(held.begin() + static_cast<long>(random() % held.size()));
        }
    }
}

// The capture thread converts while the encoder's thread checks each picture and gives its
// buffer back: what a buffer remembers of its last picture crosses threads with it.
TEST(BgraFrameConverter, BuffersGivenBackOnAnotherThreadStillHoldTheWholePicture)
{
    constexpr int kWidth = 40;
    constexpr int kHeight = 64;
    std::mt19937 random(11);
    Picture picture(kWidth, kHeight, kWidth * 4);
    picture.paint(0, 0, kWidth, kHeight, {10, 20, 30});
    BgraFrameConverter converter(kWidth, kHeight, 3);
    // A plain int is enough: the tasks on the encoder queue write it, and it is read after that
    // queue has been drained and destroyed.
    int mismatches = 0;
    {
        ThreadQueue encoder("encoder");
        RowRanges changed;
        for (int frame = 0; frame < 120; ++frame) {
            int top = static_cast<int>(random() % kHeight);
            int bottom = std::min(kHeight, top + 1 + static_cast<int>(random() % 6));
            picture.paint(0, top, kWidth, bottom, {static_cast<std::uint8_t>(frame), 90, 200});
            changed.add(top, bottom);
            std::shared_ptr<PixelBuffer> buffer;
            while (!(buffer = picture.convert(converter, changed))) std::this_thread::yield();
            // Cleared only after a conversion succeeded. While all three buffers are out, convert
            // gives null and the same rows are offered again; clearing earlier would lose them.
            changed.clear();
            BgraFrameConverter fresh(kWidth, kHeight, 1);
            // The expected bytes are computed here, before the next frame paints over the picture.
            // The task owns the buffer, which is therefore given back once the task is gone.
            encoder.async([buffer = std::move(buffer), expected = planes(*picture.convert(fresh)), &mismatches] {
                if (planes(*buffer) != expected) ++mismatches;
            });
        }
        encoder.drain();
    }
    EXPECT_EQ(mismatches, 0);
}

// A HiDPI picture (scaled down by 2556 / 3012) and one at its own size, changed whole and then in
// large bands: the helper threads each convert a band of the rows, and the picture must be
// exactly what one thread alone makes of it.
TEST(BgraFrameConverter, HelperThreadsMakeTheSamePictureAsOneThread)
{
    struct Case {
        int width, height, targetWidth, targetHeight;
    };
    for (Case size : {Case{347, 753, 294, 640}, Case{160, 600, 160, 600}}) {
        SCOPED_TRACE(::testing::Message()
                     << size.width << "x" << size.height << " to " << size.targetWidth << "x" << size.targetHeight);
        std::mt19937 random(5);
        Picture picture(size.width, size.height, size.width * 4 + 32);
        // Random bytes make neighbouring rows differ, so a row taken from the wrong place or left
        // out at a band's border would be noticed.
        for (std::uint8_t& byte : picture.bgra) byte = static_cast<std::uint8_t>(random());
        BgraFrameConverter helped(size.targetWidth, size.targetHeight, 2, 3);
        BgraFrameConverter alone(size.targetWidth, size.targetHeight, 2);
        auto first = picture.convert(helped, RowRanges::all(size.height));
        ASSERT_TRUE(first);
        ASSERT_EQ(planes(*first), planes(*picture.convert(alone)));
        // With two buffers in the pool, the second conversion may get this one, which lacks just
        // the changed rows, or the unused one, which needs them all. Both must give the same
        // picture.
        first.reset();
        RowRanges changed;
        // For 753 rows the ranges are 5 to 376 and 564 to 750, ends exclusive, which leaves
        // unchanged rows before, between and after them.
        changed.add(5, size.height / 2);
        changed.add(size.height * 3 / 4, size.height - 3);
        for (const RowRanges::Span& span : changed.spans()) {
            picture.paint(span.begin % size.width, span.begin, size.width, span.end, {200, 30, 90});
        }
        auto second = picture.convert(helped, changed);
        ASSERT_TRUE(second);
        BgraFrameConverter fresh(size.targetWidth, size.targetHeight, 1);
        EXPECT_EQ(planes(*second), planes(*picture.convert(fresh)));
    }
}

TEST(BgraFrameConverter, GivesNothingWhileEveryBufferIsOutAndTheRowsCountLater)
{
    Picture picture(32, 32, 32 * 4);
    picture.paint(0, 0, 32, 32, {0, 0, 0});
    BgraFrameConverter converter(32, 32, 1);
    auto first = picture.convert(converter);
    ASSERT_TRUE(first);
    EXPECT_FALSE(converter.hasFreeBuffer());
    picture.paint(0, 10, 32, 12, {255, 255, 255});
    // The pool's only buffer is still held by first, so even a fully changed picture gives null.
    EXPECT_FALSE(picture.convert(converter, RowRanges::all(32)));

    first.reset();
    RowRanges changed;
    // The refused call delivered nothing, so the caller names rows 10 and 11 again. Row 11 must
    // then be white, and row 20 still black from the first picture.
    changed.add(10, 12);
    auto second = picture.convert(converter, changed);
    ASSERT_TRUE(second);
    expectNear(second->luma()[second->lumaStride() * 11 + 5], 235, "changed row");
    expectNear(second->luma()[second->lumaStride() * 20 + 5], 16, "unchanged row");
}

TEST(BgraFrameConverter, RefusesPicturesItCannotRead)
{
    // Holds 1024 bytes, more than the 64 * 4 = 256 that the accepted call at the end needs.
    std::vector<std::uint8_t> bgra(64 * 4 * 4);
    BgraFrameConverter converter(8, 8, 2);
    EXPECT_FALSE(converter.convert(nullptr, 64, 16, 4, {}));
    EXPECT_FALSE(converter.convert(bgra.data(), 63, 16, 4, {})) << "a stride shorter than a row";
    EXPECT_FALSE(converter.convert(bgra.data(), 64, 0, 4, {}));
    EXPECT_FALSE(converter.convert(bgra.data(), 64, 16, -1, {}));
    // The same arguments with none spoilt: each refusal above was due to its one bad value, and
    // the converter still works afterwards.
    EXPECT_TRUE(converter.convert(bgra.data(), 64, 16, 4, {}));
}

}  // namespace
}  // namespace quarn
