/*
 * Checks how frames for the dongle are built and how a byte stream is turned back into them. A
 * frame is the sync byte 0xA5, a type, a length, the payload and a CRC-8 taken over everything
 * between the sync byte and the checksum. The builder tests compare byte sequences; the parser
 * tests mostly push bytes one at a time through parseAll, and the parser keeps its state from one
 * byte to the next.
 */
#include "dongle/Frame.hpp"
#include "dongle/FrameParser.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quarn {
namespace {

TEST(Msg, CodesReadBackAndUnassignedCodesHaveNoCase)
{
    for (Msg msg : kAllMsgs) EXPECT_EQ(msgFromRaw(rawValue(msg)), msg);
    EXPECT_EQ(msgFromRaw(0x31), Msg::pong);
    for (std::uint8_t code : {0x00, 0x04, 0x13, 0x33, 0x41, 0xA5, 0xFF}) EXPECT_FALSE(msgFromRaw(code)) << int(code);
}

TEST(Frame, Crc8HasTheCatalogueCheckValue)
{
    EXPECT_EQ(Frame::crc8(bytesOf("123456789")), 0xF4);
    EXPECT_EQ(Frame::crc8(Bytes{}), 0x00);
}

TEST(Frame, BuildsTheDocumentedBytes)
{
    const std::uint8_t eightUsages[] = {4, 5, 6, 7, 8, 9, 10, 11};
    const std::uint8_t twoUsages[] = {0x04, 0x05};
    // In the mouse move, 16 and -2 travel as little-endian 16-bit values, 10 00 and FE FF, so the
    // length is 4.
    struct Case {
        const char* what;
        Bytes frame;
        Bytes expected;
    } cases[] = {
        {"ping", Frame::make(Msg::ping), {0xA5, 0x30, 0x00, 0xF9}},
        {"mode change", Frame::make(Msg::modeChange), {0xA5, 0x20, 0x00, 0xAE}},
        {"mouse move", Frame::mouseMove(16, -2), {0xA5, 0x01, 0x04, 0x10, 0x00, 0xFE, 0xFF, 0xF0}},
        {"left shift alone", Frame::keys(0x02, {}), {0xA5, 0x10, 0x07, 0x02, 0, 0, 0, 0, 0, 0, 0x45}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.frame, c.expected) << c.what;

    // Of eight usages the first six go out: 3 header bytes, 1 modifier byte, 6 usages and the
    // checksum make 11.
    Bytes cut = Frame::keys(0x00, eightUsages);
    ASSERT_EQ(cut.size(), 11u);
    EXPECT_EQ(Bytes(cut.begin() + 3, cut.end() - 1), (Bytes{0, 4, 5, 6, 7, 8, 9}));
    Bytes padded = Frame::keys(0x01, twoUsages);
    EXPECT_EQ(Bytes(padded.begin() + 3, padded.end() - 1), (Bytes{1, 4, 5, 0, 0, 0, 0}));
    EXPECT_EQ(padded.back(), Frame::crc8(Bytes(padded.begin() + 1, padded.end() - 1)));
}

TEST(Frame, LengthByteBoundsThePayload)
{
    EXPECT_EQ(Frame::make(Msg::clearBonds, Bytes(255, 0x11))[2], 255);
    // 256 does not fit in the single length byte, where it would wrap to 0, so building fails
    // instead of cutting the payload.
    EXPECT_THROW(Frame::make(Msg::clearBonds, Bytes(256, 0x11)), std::length_error);
}

// Returns the frames completed while the bytes go in. An unfinished frame stays in the parser,
// which is why the caller owns it and can go on with a second call.
std::vector<FrameParser::Received> parseAll(FrameParser& parser, const Bytes& bytes)
{
    std::vector<FrameParser::Received> frames;
    for (std::uint8_t b : bytes) {
        if (auto frame = parser.push(b)) frames.push_back(*frame);
    }
    return frames;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameParser, ReadsThePongVector)
{
    FrameParser parser;
    auto frames = parseAll(parser, {0xA5, 0x31, 0x03, 0x02, 0x04, 0x01, 0x8B});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (FrameParser::Received{0x31, {0x02, 0x04, 0x01}}));
}

TEST(FrameParser, AcceptsLength32AndDropsLength33AtItsLengthByte)
{
    // The parser takes at most 32 payload bytes, although the builder allows 255.
    Bytes longest = Frame::make(Msg::phoneModel, Bytes(32, 0x41));
    Bytes pong = Frame::make(Msg::pong, Bytes{2, 4, 1});
    FrameParser parser;
    auto frames = parseAll(parser, longest);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload.size(), 32u);

    // After the dropped frame its own bytes are searched for a sync byte: the pong inside its
    // "payload" is found.
    Bytes tooLong = Bytes{0xA5, 0x32, 33, 0x41, 0x42} + pong + Bytes{0x43};
    frames = parseAll(parser, tooLong);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (FrameParser::Received{0x31, {2, 4, 1}}));
    EXPECT_EQ(parser.state(), FrameParser::State::sync);
}

TEST(FrameParser, DropsABadChecksumAndTakesTheNextFrame)
{
    // 0x8C is one more than 0x8B, the right checksum for these bytes; the rest of the frame is
    // valid.
    Bytes bad = {0xA5, 0x31, 0x03, 0x02, 0x04, 0x01, 0x8C};
    Bytes model = Frame::make(Msg::phoneModel, bytesOf("iPhone"));
    FrameParser parser;
    auto frames = parseAll(parser, bad + model);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (FrameParser::Received{0x32, bytesOf("iPhone")}));
}

TEST(FrameParser, SyncByteInsideAPayloadIsData)
{
    FrameParser parser;
    // If the parser started over at a 0xA5 inside the payload, these bytes would look like the
    // beginning of an empty pong.
    auto frames = parseAll(parser, Frame::make(Msg::phoneModel, Bytes{0xA5, 0x31, 0x00, 0xA5}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, (Bytes{0xA5, 0x31, 0x00, 0xA5}));
}

TEST(FrameParser, EmptyFrameGoesFromLengthStraightToChecksum)
{
    FrameParser parser;
    parser.push(0xA5);
    parser.push(0x30);
    parser.push(0x00);
    // With length 0 no payload byte is awaited; otherwise 0xF9 would be taken as data and no frame
    // would come out.
    EXPECT_EQ(parser.state(), FrameParser::State::crc);
    auto frame = parser.push(0xF9);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, (FrameParser::Received{0x30, {}}));
}

TEST(FrameParser, SkipsNoiseBeforeASyncByteAndTakesFramesBackToBack)
{
    // Pongs with three and with four payload bytes both pass: the length comes from the frame, not
    // from its type.
    Bytes stream = Bytes{0x00, 0x17} + Frame::make(Msg::pong, Bytes{1, 2, 3}) +
                   Frame::make(Msg::phoneModel, bytesOf("Pixel")) + Frame::make(Msg::pong, Bytes{2, 4, 1, 9});
    FrameParser parser;
    const std::vector<FrameParser::Received> expected = {
        {0x31, {1, 2, 3}}, {0x32, bytesOf("Pixel")}, {0x31, {2, 4, 1, 9}}};
    EXPECT_EQ(parseAll(parser, stream), expected);
}

}  // namespace
}  // namespace quarn
