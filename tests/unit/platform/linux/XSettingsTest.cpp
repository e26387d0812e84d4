#include "platform/linux/XSettings.hpp"

#include "base/Bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarn::linux_desktop {
namespace {

// A settings property as a settings manager writes it, in the given byte order.
class Property {
public:
    explicit Property(bool bigEndian) : big_(bigEndian)
    {
        bytes_ = {static_cast<std::uint8_t>(bigEndian ? 1 : 0), 0, 0, 0};
        number(7, 4);  // serial
        number(0, 4);  // count, filled in by `data`
    }

    Property& integer(const std::string& name, std::uint32_t value)
    {
        header(0, name);
        number(value, 4);
        return *this;
    }
    Property& string(const std::string& name, const std::string& value)
    {
        header(1, name);
        number(static_cast<std::uint32_t>(value.size()), 4);
        padded(value);
        return *this;
    }
    Property& colour(const std::string& name)
    {
        header(2, name);
        for (int i = 0; i < 4; ++i) number(0xFFFF, 2);
        return *this;
    }
    Bytes data(std::uint32_t count) const
    {
        Bytes out = bytes_;
        for (int i = 0; i < 4; ++i) {
            int shift = big_ ? (3 - i) * 8 : i * 8;
            out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> shift);
        }
        return out;
    }

private:
    void number(std::uint32_t value, int width)
    {
        for (int i = 0; i < width; ++i) {
            int shift = big_ ? (width - 1 - i) * 8 : i * 8;
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void padded(const std::string& text)
    {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    void header(std::uint8_t type, const std::string& name)
    {
        bytes_.push_back(type);
        bytes_.push_back(0);
        number(static_cast<std::uint32_t>(name.size()), 2);
        padded(name);
        number(1, 4);  // last change serial
    }

    bool big_;
    Bytes bytes_;
};

constexpr const char* kName = "Net/DoubleClickTime";

std::optional<std::int32_t> read(const Bytes& data, const char* name = kName)
{
    return XSettings::integer(data.data(), data.size(), name);
}

TEST(XSettingsTest, FindsTheIntegerPastOtherSettingsInEitherByteOrder)
{
    for (bool big : {false, true}) {
        Property p(big);
        p.string("Net/ThemeName", "Adwaita").colour("Gtk/Colour").integer("Net/CursorBlinkTime", 1200).integer(kName, 400);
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
