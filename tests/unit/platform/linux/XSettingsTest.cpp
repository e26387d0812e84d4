#include "platform/linux/XSettings.hpp"

#include "base/Bytes.hpp"
#include "support/XSettingsProperty.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarn::linux_desktop {
namespace {

using Property = quarn::testing::XSettingsProperty;

constexpr const char* kName = "Net/DoubleClickTime";

std::optional<std::int32_t> read(const Bytes& data, const char* name = kName)
{
    return XSettings::integer(data.data(), data.size(), name);
}

TEST(XSettingsTest, FindsTheIntegerPastOtherSettingsInEitherByteOrder)
{
    for (bool big : {false, true}) {
        Property p(big);
        p.string("Net/ThemeName", "Adwaita")
            .colour("Gtk/Colour")
            .integer("Net/CursorBlinkTime", 1200)
            .integer(kName, 400);
        Bytes data = p.data(4);
        EXPECT_EQ(read(data), 400) << big;
        EXPECT_EQ(read(data, "Net/CursorBlinkTime"), 1200) << big;
        EXPECT_EQ(read(data, "Net/ThemeName"), std::nullopt);
        EXPECT_EQ(read(data, "Net/Missing"), std::nullopt);
        // The count says less than there is: the rest is not read.
        EXPECT_EQ(read(p.data(3)), std::nullopt);
    }
}

TEST(XSettingsTest, MalformedDataGivesNothing)
{
    Property p(false);
    p.string("Net/ThemeName", "Adwaita").integer(kName, 400);
    Bytes whole = p.data(2);
    // Every shorter prefix is malformed, and no read goes past its end.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(read(prefix), std::nullopt) << size;
    }
    // More settings promised than present.
    EXPECT_EQ(read(Property(false).integer("Other", 1).data(1000)), std::nullopt);
    Bytes unknownType = whole;
    unknownType[12] = 9;
    EXPECT_EQ(read(unknownType), std::nullopt);
    Bytes hugeName = whole;
    hugeName[14] = 0xFF;
    hugeName[15] = 0xFF;
    EXPECT_EQ(read(hugeName), std::nullopt);
    Bytes hugeString = whole;
    // The string's length field follows its header: 4 bytes, the padded name and the serial.
    for (std::size_t i = 36; i < 40; ++i) hugeString[i] = 0xFF;
    EXPECT_EQ(read(hugeString), std::nullopt);
    EXPECT_EQ(XSettings::integer(nullptr, 0, kName), std::nullopt);
}

}  // namespace
}  // namespace quarn::linux_desktop
