/*
 * Tests turning length-prefixed payloads into a stream where each unit follows the start code 0 0
 * 0 1. setConfig stores parameter sets, which go out once, ahead of the next accepted frame's
 * units.
 */
#include "support/AnnexBStream.hpp"

#include <gtest/gtest.h>

namespace quarn::testing {
namespace {

// Two parameter sets of 3 and 2 bytes.
const Bytes kConfig = {2, 0, 3, 0x67, 0xAA, 0xBB, 0, 2, 0x68, 0xCC};
// Two NAL units of 2 and 1 bytes, each after its 4-byte length.
const Bytes kFrame = {0, 0, 0, 2, 0x65, 0x01, 0, 0, 0, 1, 0x06};

TEST(AnnexBStream, ParameterSetsGoBeforeTheFirstFrameAfterEachConfig)
{
    AnnexBStream stream;
    EXPECT_FALSE(stream.configured());
    ASSERT_TRUE(stream.setConfig(kConfig));
    EXPECT_TRUE(stream.configured());
    EXPECT_EQ(stream.frame(kFrame), (Bytes{0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1,   0x68, 0xCC,  //
                                           0, 0, 0, 1, 0x65, 0x01, 0,    0, 0, 1, 0x06}));
    EXPECT_EQ(stream.frame(kFrame), (Bytes{0, 0, 0, 1, 0x65, 0x01, 0, 0, 0, 1, 0x06}));
}

TEST(AnnexBStream, MalformedPayloadsAreRefusedAndLeaveTheStreamAsItWas)
{
    AnnexBStream stream;
    ASSERT_TRUE(stream.setConfig(kConfig));
    // No bytes at all, a set of 5 bytes with one present, and a stray byte after the last set.
    for (const Bytes& config : {Bytes{}, Bytes{1, 0, 5, 0x67}, Bytes{1, 0, 1, 0x67, 0xFF}}) {
        EXPECT_FALSE(stream.setConfig(config));
    }
    for (const Bytes& frame : {Bytes{0, 0, 0}, Bytes{0, 0, 0, 9, 0x65}}) EXPECT_FALSE(stream.frame(frame));
    auto first = stream.frame(kFrame);
    ASSERT_TRUE(first);
    // The sets take (4 + 3) + (4 + 2) = 13 bytes, the frame's units (4 + 2) + (4 + 1) = 11.
    EXPECT_EQ(first->size(), 13u + 11u) << "the earlier config's sets still go first";
}

}  // namespace
}  // namespace quarn::testing
