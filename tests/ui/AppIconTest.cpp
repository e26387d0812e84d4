#include "app/AppIcon.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarn {
namespace {

// At every size: transparent corners, a blue square, and white lines across its middle.
TEST(AppIcon, IsAWhiteMarkOnARoundedBlueSquareAtEverySize)
{
    for (int side : AppIcon::kSides) {
        SCOPED_TRACE(side);
        QImage image = AppIcon::image(side);
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(side - 1, side - 1)), 0);

        const QRgb edge = image.pixel(side / 2, 1);
        EXPECT_EQ(qAlpha(edge), 255);
        EXPECT_GT(qBlue(edge), qRed(edge) + 100);

        // The display's and the phone's sides cross the middle row in white.
        int lightest = 0;
        for (int x = 0; x < side; ++x) lightest = std::max(lightest, qRed(image.pixel(x, side / 2)));
        EXPECT_GT(lightest, qRed(edge) + 100);
    }
    EXPECT_EQ(AppIcon::icon().availableSizes().size(), std::size(AppIcon::kSides));
}

}  // namespace
}  // namespace quarn
