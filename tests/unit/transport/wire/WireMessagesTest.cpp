/*
 * Pins down the messages carried as wire payloads, in both their encodings. The JSON ones
 * (DisplayHello, RemoteSettings, MacInfo) ignore unknown keys but reject the whole message for one
 * bad value, and leave absent optionals out when encoding. The binary ones (TouchEvent, KeyEvent,
 * PointerEvent) read fixed offsets, refuse payloads that are too short and, where tested, codes
 * outside their enums. Decoding reports failure through an empty optional, so callers must test
 * the result before using it.
 */
#include "transport/wire/DisplayHello.hpp"
#include "transport/wire/KeyEvent.hpp"
#include "transport/wire/MacInfo.hpp"
#include "transport/wire/PointerEvent.hpp"
#include "transport/wire/RemoteSettings.hpp"
#include "transport/wire/SwipeGesture.hpp"
#include "transport/wire/TouchEvent.hpp"
#include "transport/wire/WireJson.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quarn {
namespace {

// The braces are left out so that hello can add more members before it closes the object.
constexpr const char* kHelloKeys =
    R"("pixelWidth":1179,"pixelHeight":2556,"scale":3,"name":"Aki's iPhone","model":"iPhone16,1","deviceID":"0123456789ABCDEF")";

// A non-empty extra must begin with a comma, because it follows directly after the last required
// member.
std::optional<DisplayHello> hello(const std::string& extra)
{
    return DisplayHello::decode(bytesOf(std::string("{") + kHelloKeys + extra + "}"));
}

TEST(DisplayHello, DecodesRequiredKeysAndTreatsNullOptionalsAsAbsent)
{
    auto plain = hello("");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixelWidth, 1179);
    EXPECT_EQ(plain->pixelHeight, 2556);
    EXPECT_EQ(plain->scale, 3);
    EXPECT_EQ(plain->name, "Aki's iPhone");
    EXPECT_EQ(plain->model, "iPhone16,1");
    EXPECT_EQ(plain->deviceID, "0123456789ABCDEF");
    EXPECT_FALSE(plain->hevc);
    EXPECT_FALSE(plain->mirror);

    // A null counts as absent only for optional keys; a null in a required key makes the message
    // undecodable, as the next test shows.
    auto withNull = hello(R"(,"hevc":null,"mirror":true,"unknown":[1,2])");
    ASSERT_TRUE(withNull);
    EXPECT_FALSE(withNull->hevc);
    EXPECT_EQ(withNull->mirror, true);
}

TEST(DisplayHello, MissingOrMistypedValuesMakeItUndecodable)
{
    // Each text breaks one rule. The width 18446744073709551615 is a valid unsigned 64-bit number
    // but does not fit the signed field. The last text is a normal literal because a raw string
    // would keep \xff as four characters instead of the single byte that makes the name invalid
    // UTF-8.
    const char* cases[] = {
        R"({"pixelWidth":1,"pixelHeight":2,"scale":3,"name":"n","model":"m"})",                   // no deviceID
        R"({"pixelWidth":"1","pixelHeight":2,"scale":3,"name":"n","model":"m","deviceID":"d"})",  // string width
        R"({"pixelWidth":1.5,"pixelHeight":2,"scale":3,"name":"n","model":"m","deviceID":"d"})",  // fraction
        R"({"pixelWidth":1,"pixelHeight":2,"scale":3,"name":null,"model":"m","deviceID":"d"})",   // null required
        R"({"pixelWidth":1,"pixelHeight":2,"scale":3,"name":"n","model":"m","deviceID":"d","hevc":1})",
        R"({"pixelWidth":18446744073709551615,"pixelHeight":2,"scale":3,"name":"n","model":"m","deviceID":"d"})",
        R"([1,2,3])",
        R"({"pixelWidth":1,)",
        "",
        "{\"pixelWidth\":1,\"pixelHeight\":2,\"scale\":3,\"name\":\"\xff\",\"model\":\"m\",\"deviceID\":\"d\"}",
    };
    for (const char* text : cases) EXPECT_FALSE(DisplayHello::decode(bytesOf(text))) << text;
}

TEST(DisplayHello, WholeNumbersWrittenWithAFractionOrExponentAreIntegers)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* width;
        std::optional<std::int64_t> decoded;
    };
    // The value decides, not the spelling: 1.178E+3 is 1178, while 1e-1 has a fraction and is
    // refused. The range ends are not symmetrical, since a double holds -2^63 exactly but rounds
    // 9223372036854775807.0 up to 2^63, one past the largest signed value. 1e400 is too large even
    // for a double.
    for (const Case& c :
         {Case{"1178.0", 1178}, Case{"3e0", 3}, Case{"1.178E+3", 1178}, Case{"-0.0", 0},
          Case{"-9223372036854775808.0", kMin}, Case{"1178.5", std::nullopt}, Case{"1e-1", std::nullopt},
          Case{"9223372036854775807.0", std::nullopt}, Case{"-1e19", std::nullopt}, Case{"1e400", std::nullopt}}) {
        std::string text = std::string(R"({"pixelWidth":)") + c.width +
                           R"(,"pixelHeight":2556,"scale":3e0,"name":"n","model":"m","deviceID":"d"})";
        auto decoded = DisplayHello::decode(bytesOf(text));
        EXPECT_EQ(decoded ? std::optional(decoded->pixelWidth) : std::nullopt, c.decoded) << c.width;
        if (decoded) {
            EXPECT_EQ(decoded->scale, 3);
        }
    }
}

TEST(DisplayHello, EncodingLeavesAbsentOptionalsOut)
{
    // The two optionals differ on purpose: hevc is absent and must vanish from the JSON, while
    // mirror is present with the value false and must be written.
    DisplayHello h{10, 20, 2, "n", "m", "d", std::nullopt, false};
    auto encoded = h.encode();
    ASSERT_TRUE(encoded);
    auto object = nlohmann::json::parse(textOf(*encoded));
    EXPECT_FALSE(object.contains("hevc"));
    EXPECT_EQ(object["mirror"], false);
    EXPECT_EQ(DisplayHello::decode(*encoded), h);
}

TEST(RemoteSettings, DecodesPartialObjectsAndIgnoresUnknownKeys)
{
    auto empty = RemoteSettings::decode(bytesOf("{}"));
    ASSERT_TRUE(empty);
    // With every field optional, an empty object is a valid message that sets nothing.
    EXPECT_EQ(*empty, RemoteSettings{});

    auto pad = RemoteSettings::decode(bytesOf(R"({"padStyle":"wide","somethingNew":{"a":1}})"));
    ASSERT_TRUE(pad);
    RemoteSettings expected;
    expected.padStyle = "wide";
    EXPECT_EQ(*pad, expected);

    auto full = RemoteSettings::decode(
        bytesOf(R"({"videoQuality":"high","displaySize":"large","notebookFit":true,"notebookEnabled":false,)"
                R"("keyboardLayout":"jis","padStyle":"p","trackpadSpeed":2,"avoidCorners":true,)"
                R"("avoidCornersExtended":false,"macID":"0011223344556677","macAddresses":["100.64.0.1","fd00::1"]})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->trackpadSpeed, 2.0);
    EXPECT_EQ(full->macAddresses, (std::vector<std::string>{"100.64.0.1", "fd00::1"}));
    // Comparing the optionals covers both steps, because a failed decode would not equal the
    // engaged value.
    EXPECT_EQ(RemoteSettings::decode(*full->encode()), full);
}

TEST(RemoteSettings, OneMistypedValueRejectsTheWholeMessage)
{
    // The first case also holds a valid videoQuality, so a decoder that kept the good fields would
    // fail here. The last is valid JSON but no object.
    const char* cases[] = {
        R"({"videoQuality":"high","trackpadSpeed":"fast"})",
        R"({"notebookFit":"true"})",
        R"({"macAddresses":["a",1]})",
        R"({"macAddresses":"a"})",
        R"("settings")",
    };
    for (const char* text : cases) EXPECT_FALSE(RemoteSettings::decode(bytesOf(text))) << text;
}

// A message's unknown keys are ignored, but not read at any size or depth: parsed values cost
// many times their text, so a phone could otherwise take gigabytes with one message.
TEST(RemoteSettings, MessagesPastTheSizeOrNestingBoundAreUndecodable)
{
    // Puts the value under an unknown key beside a valid padStyle, so that a refusal can come only
    // from the value's size or depth, not from its meaning.
    auto withUnknown = [](const std::string& value) {
        return RemoteSettings::decode(bytesOf(R"({"padStyle":"wide","somethingNew":)" + value + "}"));
    };
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The object itself is one level.
    EXPECT_TRUE(withUnknown(nested(WireJson::kMaxObjectDepth - 1)));
    EXPECT_FALSE(withUnknown(nested(WireJson::kMaxObjectDepth)));
    EXPECT_FALSE(withUnknown(nested(1'000'000)));

    // This counts everything around the value, its two quotes included. Filling with
    // kMaxObjectBytes - frame characters therefore gives a message of exactly the permitted size,
    // and one more character is refused.
    const std::size_t frame = std::string(R"({"padStyle":"wide","somethingNew":""})").size();
    EXPECT_TRUE(withUnknown('"' + std::string(WireJson::kMaxObjectBytes - frame, 'x') + '"'));
    EXPECT_FALSE(withUnknown('"' + std::string(WireJson::kMaxObjectBytes - frame + 1, 'x') + '"'));
}

TEST(RemoteSettings, EncodesOnlyPresentFields)
{
    RemoteSettings s;
    s.displaySize = "small";
    EXPECT_EQ(textOf(*s.encode()), R"({"displaySize":"small"})");
    EXPECT_EQ(textOf(*RemoteSettings{}.encode()), "{}");

    // JSON has no way to write NaN, so encode must report failure instead of sending something the
    // other side would read differently.
    RemoteSettings notANumber;
    notANumber.trackpadSpeed = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(notANumber.encode());
}

TEST(RemoteSettings, EqualityIsFieldByField)
{
    RemoteSettings a, b;
    EXPECT_EQ(a, b);
    // An absent field and one set to false are different settings, so equality has to keep them
    // apart.
    b.avoidCorners = false;
    EXPECT_NE(a, b);
    a.avoidCorners = false;
    EXPECT_EQ(a, b);
}

TEST(MacInfo, EncodesAllThreeKeysAndRoundTrips)
{
    MacInfo info{"0123456789abcdef", "Aki の Mac", "mini"};
    auto encoded = info.encode();
    ASSERT_TRUE(encoded);
    auto object = nlohmann::json::parse(textOf(*encoded));
    EXPECT_EQ(object.size(), 3u);
    EXPECT_EQ(MacInfo::decode(*encoded), info);
    EXPECT_FALSE(MacInfo::decode(bytesOf(R"({"id":"x","name":"y"})")));

    // JSON text must be UTF-8, and these two bytes are not. As with NaN above, encode gives no
    // result.
    MacInfo broken{"id", "\xff\xfe", "desktop"};
    EXPECT_FALSE(broken.encode());
}

// Takes the bytes in wire order, lowest first, so 1.0f (0x3F800000) is written as 0, 0, 0x80,
// 0x3F.
Bytes floatBytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return {b0, b1, b2, b3};
}

TEST(TouchEvent, DecodesSeventeenBytesWithLittleEndianFloats)
{
    // One phase byte and four floats of four bytes make seventeen. The floats are 1.0, 0.5, a NaN
    // and negative infinity; decode passes the last two through unchanged, so whoever uses a touch
    // must expect values that are not finite.
    Bytes payload{1};
    for (const Bytes& f : {floatBytes(0, 0, 0x80, 0x3F), floatBytes(0, 0, 0, 0x3F), floatBytes(0, 0, 0xC0, 0x7F),
                           floatBytes(0, 0, 0x80, 0xFF)}) {
        payload.insert(payload.end(), f.begin(), f.end());
    }
    auto touch = TouchEvent::decode(payload);
    ASSERT_TRUE(touch);
    EXPECT_EQ(touch->phase, TouchEvent::Phase::move);
    EXPECT_EQ(touch->x, 1.0f);
    EXPECT_EQ(touch->y, 0.5f);
    EXPECT_TRUE(std::isnan(touch->dx));
    EXPECT_TRUE(std::isinf(touch->dy) && touch->dy < 0);

    // Extra bytes at the end are ignored, but one byte too few is refused.
    Bytes longer = payload;
    longer.push_back(0xEE);
    EXPECT_TRUE(TouchEvent::decode(longer));
    EXPECT_FALSE(TouchEvent::decode(Bytes(payload.begin(), payload.end() - 1)));
    // Phase 4 is press and still decodes, while 5 has no meaning and makes the whole event
    // undecodable.
    payload[0] = 5;
    EXPECT_FALSE(TouchEvent::decode(payload));
    payload[0] = 4;
    EXPECT_EQ(TouchEvent::decode(payload)->phase, TouchEvent::Phase::press);
}

TEST(KeyEvent, KeyCodeIsBigEndianAndAnyNonZeroIsDown)
{
    // The code takes two bytes, high byte first: 0x01, 0x02 is 1 * 256 + 2 = 258. A fourth byte is
    // ignored, and two bytes are too few because the down flag is missing.
    struct Case {
        Bytes payload;
        std::optional<std::pair<int, bool>> expected;
    } cases[] = {
        {{0x00, 0x31, 0x01}, std::pair{49, true}},
        {{0x00, 0x31, 0x00}, std::pair{49, false}},
        {{0x00, 0x31, 0x02}, std::pair{49, true}},
        {{0x01, 0x02, 0x00, 0x77}, std::pair{258, false}},
        {{0x00, 0x31}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto key = KeyEvent::decode(c.payload);
        ASSERT_EQ(key.has_value(), c.expected.has_value());
        if (!key) continue;
        EXPECT_EQ(key->keyCode, c.expected->first);
        EXPECT_EQ(key->down, c.expected->second);
    }
}

TEST(PointerEvent, DecodesKindAndFloats)
{
    // Both floats are exact in binary, so plain equality holds after the round trip. The size is
    // one kind byte plus two floats, which makes nine.
    PointerEvent sent{PointerEvent::Kind::rightClick, -2.5f, 7.25f};
    Bytes payload = sent.encode();
    ASSERT_EQ(payload.size(), 9u);
    auto got = PointerEvent::decode(payload);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, PointerEvent::Kind::rightClick);
    EXPECT_EQ(got->dx, -2.5f);
    EXPECT_EQ(got->dy, 7.25f);
    payload[0] = 6;
    EXPECT_FALSE(PointerEvent::decode(payload));
    // Eight bytes are one short of a whole event.
    EXPECT_FALSE(PointerEvent::decode(Bytes(8, 0)));
}

TEST(SwipeGesture, FourCasesThenNothing)
{
    EXPECT_EQ(swipeGestureFromRaw(0), SwipeGesture::up);
    EXPECT_EQ(swipeGestureFromRaw(3), SwipeGesture::right);
    EXPECT_FALSE(swipeGestureFromRaw(4));
}

}  // namespace
}  // namespace quarn
