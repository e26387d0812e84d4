/*
 * Checks the two steps from X resources to a desktop scale: resourceDpi() finds the dpi in the
 * resource text, and fromDpi() turns it into 1 or 2, with 1 for a missing or unusable value.
 */
#include "platform/linux/X11DesktopScale.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace quarn::linux_desktop {
namespace {

TEST(X11DesktopScaleTest, TheScaleIsTheNearestWholeRatioTo96DotsPerInchFrom1To2)
{
    struct Case {
        std::optional<double> dpi;
        int scale;
    };
    // The switch lies at 1.5 times 96: 143.9 / 96 is just below and gives 1, 144 / 96 is exactly
    // 1.5 and gives 2. 288 / 96 is 3, limited to 2.
    const Case cases[] = {
        {std::nullopt, 1},
        {96, 1},
        {72, 1},
        {120, 1},
        {143.9, 1},
        {144, 2},
        {192, 2},
        {288, 2},
        {0, 1},
        {-96, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11DesktopScale::fromDpi(c.dpi), c.scale) << (c.dpi ? std::to_string(*c.dpi) : "none");
    }
}

TEST(X11DesktopScaleTest, TheDpiResourceIsFoundAmongTheOthersAndOnlyAsANumber)
{
    struct Case {
        std::string resources;
        std::optional<double> dpi;
    };
    // The name must match exactly and the whole value must be a number. In the last case the
    // literal is split so that the zero byte and the 2 do not merge into one octal escape; its 14
    // bytes include that zero, and the value must not be read as 19.
    const Case cases[] = {
        {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192},
        {"  Xft.dpi :  144.5  \r\n", 144.5},
        {"Xft.dpi:\t96\nXft.dpi:\t192", 192},  // the last one given
        {"Xft.dpi:\tbig\n", std::nullopt},
        {"Xft.dpi:\t192x\n", std::nullopt},
        {"Xft.dpi:\n", std::nullopt},
        {"Xft.dpix:\t192\n*dpi:\t192\n", std::nullopt},
        {"Xft.dpi\t192\n", std::nullopt},
        {"", std::nullopt},
        {std::string("Xft.dpi:\t19\0"
                     "2\n",
                     14),
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11DesktopScale::resourceDpi(c.resources), c.dpi) << c.resources;
    }
}

}  // namespace
}  // namespace quarn::linux_desktop
