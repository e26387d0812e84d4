/*
 * Checks how an Annex B byte stream is cut into NAL units, rewritten with length prefixes and
 * searched for parameter sets. The streams are tiny and built by hand, so each expected byte can
 * be followed.
 */
#include "platform/ffmpeg/AnnexB.hpp"

#include <gtest/gtest.h>

namespace quarn::ffmpeg {
namespace {

std::vector<Bytes> units(const Bytes& stream)
{
    std::vector<Bytes> out;
    // Copies each unit into its own Bytes, so that whole results compare with ==.
    for (auto unit : nalUnits(stream)) out.emplace_back(unit.begin(), unit.end());
    return out;
}

TEST(AnnexB, SplitsOnBothStartCodesAndDropsPadding)
{
    struct Case {
        Bytes stream;
        std::vector<Bytes> units;
    };
    // In the second case the zero after 0xaa belongs to the four-byte start code and the last zero
    // is padding, so neither ends up in a unit. The 0x03 of the escaped case is kept.
    for (const Case& c : std::vector<Case>{
             {{}, {}},
             {{0x00, 0x00, 0x01, 0x65, 0xaa, 0x00, 0x00, 0x00, 0x01, 0x41, 0xbb, 0x00}, {{0x65, 0xaa}, {0x41, 0xbb}}},
             {{0x12, 0x34, 0x00, 0x00, 0x01, 0x67}, {{0x67}}},        // bytes before the first code
             {{0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x68}, {{0x68}}},  // an empty unit
             {{0x00, 0x00, 0x01, 0x06, 0x00, 0x00, 0x03, 0x01}, {{0x06, 0x00, 0x00, 0x03, 0x01}}},  // escaped
             {{0x00, 0x00, 0x01}, {}},
         }) {
        EXPECT_EQ(units(c.stream), c.units);
    }
}

TEST(AnnexB, LengthPrefixesEachUnitWithFourBigEndianBytes)
{
    // A four-byte code before 67 42 and a three-byte one before 68; both become four-byte lengths,
    // 2 and 1.
    Bytes stream = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x00, 0x01, 0x68};
    EXPECT_EQ(lengthPrefixed(stream), (Bytes{0, 0, 0, 2, 0x67, 0x42, 0, 0, 0, 1, 0x68}));
}

TEST(AnnexB, ParameterSetsComeInDecoderOrderWithoutOtherUnits)
{
    // The payload byte is not zero, because a trailing zero would be dropped as padding.
    auto unit = [](std::uint8_t header) { return Bytes{0x00, 0x00, 0x01, header, 0x01}; };
    auto concat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // HEVC types sit in bits 1-6: PPS 34, VPS 32, prefix SEI 39, SPS 33.
    Bytes hevc = concat({unit(34 << 1), unit(32 << 1), unit(39 << 1), unit(33 << 1)});
    EXPECT_EQ(parameterSets(VideoCodec::hevc, hevc),
              (std::vector<Bytes>{{32 << 1, 0x01}, {33 << 1, 0x01}, {34 << 1, 0x01}}));
    // H.264 keeps the type in the low five bits: 0x67 is 7, the SPS, and 0x68 is 8, the PPS. The
    // SPS must come first although the stream has it last.
    Bytes h264 = concat({unit(0x06), unit(0x68), unit(0x67)});
    EXPECT_EQ(parameterSets(VideoCodec::h264, h264), (std::vector<Bytes>{{0x67, 0x01}, {0x68, 0x01}}));
}

}  // namespace
}  // namespace quarn::ffmpeg
