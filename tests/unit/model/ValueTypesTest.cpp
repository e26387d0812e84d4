/*
 * Pins down the small value types of the model: the raw strings of the enums, the text a shortcut
 * is shown as, and the JSON form and equality of a paired phone. The raw strings and the JSON are
 * what gets stored, so a change to an expected text here would make existing stores unreadable.
 */
#include "model/DisplaySize.hpp"
#include "model/Edge.hpp"
#include "model/Hotkey.hpp"
#include "model/PairedPhone.hpp"
#include "model/VideoQuality.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quarn {
namespace {

TEST(ValueTypes, RawValuesRoundTripAndConversionIsExact)
{
    // Going through all values means that a new enumerator in these arrays is covered without
    // touching the test.
    for (Edge e : kAllEdges) EXPECT_EQ(edgeFromRaw(rawValue(e)), e);
    for (VideoQuality q : kAllVideoQualities) EXPECT_EQ(videoQualityFromRaw(rawValue(q)), q);
    for (DisplaySize s : kAllDisplaySizes) EXPECT_EQ(displaySizeFromRaw(rawValue(s)), s);
    EXPECT_EQ(rawValue(VideoQuality::automatic), "auto");
    EXPECT_EQ(edgeFromRaw("Left"), std::nullopt);
    EXPECT_EQ(edgeFromRaw(" left"), std::nullopt);
    // The enumerator's name is not its raw value, which is "auto".
    EXPECT_EQ(videoQualityFromRaw("automatic"), std::nullopt);
    EXPECT_EQ(displaySizeFromRaw(""), std::nullopt);
}

TEST(ValueTypes, HotkeyDisplayNamesModifiersInTheDesktopsNotationThenTheKey)
{
    ::setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ((Hotkey{2, 0x1C0000}.display()), "Ctrl+Alt+Super+D");
    // One bit more than the line above, 0x20000, adds Shift. The order of the names is fixed and
    // does not follow the order of the bits.
    EXPECT_EQ((Hotkey{2, 0x1E0000}.display()), "Ctrl+Alt+Shift+Super+D");
    EXPECT_EQ((Hotkey{49, 0x20000}.display()), "Shift+Space");
    EXPECT_EQ((Hotkey{126, 0x140000}.display()), "Ctrl+Super+↑");
    EXPECT_EQ((Hotkey{2, 0}.display()), "D");
    EXPECT_EQ((Hotkey{2, 0x0001 | 0x800000}.display()), "D");  // other bits show nothing
    ::unsetenv("LANG");
}

PairedPhone samplePhone()
{
    Bytes key;
    // Bytes 0 to 31, so a lost or swapped byte would show in the Base64 text.
    for (std::uint8_t b = 0; b < 32; ++b) key.push_back(b);
    return PairedPhone{key, "Taro の iPhone", "iPhone16,2", Date{0}};
}

TEST(PairedPhone, EncodesTheFourMembersInOrder)
{
    Bytes json = PairedPhone::encodeList({samplePhone()});
    // Compared as exact text: no blanks, the name as plain UTF-8 and the date with a fraction even
    // when it is zero.
    EXPECT_EQ(textOf(json), R"([{"key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","name":"Taro の iPhone",)"
                            R"("model":"iPhone16,2","lastUsed":0.0}])");
    auto decoded = PairedPhone::decodeList(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::vector<PairedPhone>{samplePhone()});
}

TEST(PairedPhone, DecodingIgnoresUnknownKeysAndMemberOrder)
{
    // "AQI=" is the bytes 1 and 2. The second phone shows that empty members and a negative
    // whole-number date are accepted.
    auto decoded = PairedPhone::decodeList(
        bytesOf(R"([{"lastUsed": 12.5, "extra": [1], "model": "m", "name": "n", "key": "AQI="}, )"
                R"({"key": "", "name": "", "model": "", "lastUsed": -3}])"));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0], (PairedPhone{{1, 2}, "n", "m", Date{12.5}}));
    EXPECT_EQ((*decoded)[1].lastUsed, Date{-3});
}

TEST(PairedPhone, AnyBadObjectFailsTheWholeList)
{
    const char* bad[] = {
        R"([{"key": "AQI=", "name": "n", "model": "m"}])",                    // no lastUsed
        R"([{"key": "AQI", "name": "n", "model": "m", "lastUsed": 1}])",      // bad Base64 length
        R"([{"key": "AQ I=", "name": "n", "model": "m", "lastUsed": 1}])",    // white space
        R"([{"key": "AQI=", "name": 5, "model": "m", "lastUsed": 1}])",       // wrong type
        R"([{"key": "AQI=", "name": "n", "model": "m", "lastUsed": "1"}])",   // date as text
        R"([{"key": "AQI=", "name": "n", "model": "m", "lastUsed": 1}, 7])",  // not an object
        R"({"key": "AQI="})",                                                 // not an array
        R"([{"key": "AQI=", "name": "n", "model": "m", "lastUsed": 1})",      // truncated
    };
    for (const char* text : bad) EXPECT_EQ(PairedPhone::decodeList(bytesOf(text)), std::nullopt) << text;
    // An empty list is a valid result and differs from nullopt, which means the text could not be
    // decoded.
    EXPECT_EQ(PairedPhone::decodeList(bytesOf("[]")), std::vector<PairedPhone>{});

    // Nested far deeper than any list of ours: refused without building it.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_EQ(PairedPhone::decodeList(bytesOf(deep)), std::nullopt);
}

TEST(PairedPhone, NamesCompareUnderCanonicalEquivalence)
{
    PairedPhone composed = samplePhone();
    composed.name = "Ren\xC3\xA9";  // é as one code point
    PairedPhone decomposed = composed;
    // The bytes differ from the composed name but the text is the same, so a plain string
    // comparison would call these two phones different.
    decomposed.name = "Rene\xCC\x81";  // e followed by a combining acute accent
    EXPECT_EQ(composed, decomposed);
    // Dates get no such tolerance: a thousandth is enough to make the phones unequal.
    decomposed.lastUsed = Date{0.001};
    EXPECT_NE(composed, decomposed);
}

}  // namespace
}  // namespace quarn
