/*
 * Tests the framing under the messages: a type byte, a four-byte big-endian payload length, then
 * the payload. Wire::frame writes it; WireReader collects bytes through append and hands out one
 * frame per call to next, keeping incomplete ones buffered. Unassigned types are skipped, but a
 * length above the bound throws.
 */
#include "transport/wire/Wire.hpp"
#include "transport/wire/WireReader.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A frame with any type byte, assigned or not.
Bytes rawFrame(std::uint8_t type, const Bytes& payload)
{
    // Wire::frame accepts only assigned types, so the frame is built as a hello and its first byte
    // replaced. The length and payload stay correct.
    Bytes frame = Wire::frame(WireType::hello, payload);
    frame[0] = type;
    return frame;
}

TEST(WireType, CodesRoundTripAndGapsAreUnassigned)
{
    int assigned = 0;
    for (int raw = 0; raw < 256; ++raw) {
        std::optional<WireType> type = wireTypeFromRaw(static_cast<std::uint8_t>(raw));
        if (type) {
            ++assigned;
            EXPECT_EQ(rawValue(*type), raw);
        }
    }
    // Adding or removing a wire type changes this count, and the gaps listed below may need
    // changing with it.
    EXPECT_EQ(assigned, 17);
    for (int raw : {0, 13, 18, 20, 255}) EXPECT_FALSE(wireTypeFromRaw(static_cast<std::uint8_t>(raw))) << raw;
    EXPECT_EQ(wireTypeFromRaw(14), WireType::gesture);
    EXPECT_EQ(wireTypeFromRaw(19), WireType::status);
}

TEST(Wire, FrameIsTypeBigEndianLengthAndPayload)
{
    EXPECT_EQ(Wire::frame(WireType::denied, {}), (Bytes{7, 0, 0, 0, 0}));
    // The length 0x010203 has different digits in each byte, so a wrong byte order in the header
    // cannot pass unnoticed.
    Bytes payload(0x010203, 0xAB);
    Bytes frame = Wire::frame(WireType::video, payload);
    ASSERT_EQ(frame.size(), 5u + payload.size());
    EXPECT_EQ((Bytes(frame.begin(), frame.begin() + 5)), (Bytes{3, 0x00, 0x01, 0x02, 0x03}));
    EXPECT_EQ(Bytes(frame.begin() + 5, frame.end()), payload);
}

TEST(WireReader, TwoFramesInOneRecordComeBackInTurn)
{
    WireReader reader;
    reader.append(concat({Wire::frame(WireType::touch, {1, 2}), Wire::frame(WireType::ack, {})}));
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, WireType::touch);
    EXPECT_EQ(first->payload, (Bytes{1, 2}));
    auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->type, WireType::ack);
    EXPECT_TRUE(second->payload.empty());
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(WireReader, FrameArrivingByteByByteIsReturnedAfterItsLastByte)
{
    WireReader reader;
    Bytes frame = Wire::frame(WireType::settings, bytesOf("{}"));
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        reader.append({frame[i]});
        EXPECT_FALSE(reader.next()) << "after byte " << i;
        // A failed next must not consume anything, or the frame could never be completed.
        EXPECT_EQ(reader.buffered(), i + 1);
    }
    reader.append({frame.back()});
    auto got = reader.next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, WireType::settings);
    EXPECT_EQ(got->payload, bytesOf("{}"));
}

TEST(WireReader, IncompleteFramesKeepEveryByte)
{
    WireReader headerOnly;
    headerOnly.append({1, 0, 0, 0});
    EXPECT_FALSE(headerOnly.next());
    EXPECT_EQ(headerOnly.buffered(), 4u);

    WireReader shortPayload;
    Bytes frame = Wire::frame(WireType::hello, Bytes(10, 'x'));
    frame.pop_back();
    shortPayload.append(frame);
    EXPECT_FALSE(shortPayload.next());
    // Five header bytes and nine of the ten payload bytes are held.
    EXPECT_EQ(shortPayload.buffered(), 14u);
}

TEST(WireReader, UnassignedTypesAreSkippedInOneCall)
{
    for (std::uint8_t unassigned : {0, 13, 18, 20, 200}) {
        WireReader reader;
        reader.append(
            concat({rawFrame(unassigned, {9, 9, 9}), rawFrame(13, {}), Wire::frame(WireType::hello, bytesOf("hi"))}));
        // One call must pass over both unassigned frames. If next returned nothing after skipping
        // one, a caller that stops at an empty result would leave the hello waiting in the buffer.
        auto got = reader.next();
        ASSERT_TRUE(got) << int(unassigned);
        EXPECT_EQ(got->type, WireType::hello);
        EXPECT_EQ(got->payload, bytesOf("hi"));
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(WireReader, LargeUnassignedFrameWaitsForItsPayloadThenIsDropped)
{
    WireReader reader;
    Bytes big = rawFrame(20, Bytes(100000, 1));
    // With its last byte missing, even a frame that will be thrown away stays buffered, since its
    // end is needed to find the next frame.
    reader.append(Bytes(big.begin(), big.end() - 1));
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.buffered(), big.size() - 1);
    reader.append({big.back()});
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(WireReader, AnnouncedLengthAboveTheBoundFailsAtOnce)
{
    WireReader atBound;
    const std::uint32_t bound = WireReader::kMaxPayload;
    atBound.append(
        {3, std::uint8_t(bound >> 24), std::uint8_t(bound >> 16), std::uint8_t(bound >> 8), std::uint8_t(bound)});
    // A length equal to the bound is allowed, so the reader simply waits for the payload.
    EXPECT_FALSE(atBound.next());

    WireReader above;
    const std::uint32_t over = bound + 1;
    // Type 20 is unassigned, which shows that the bound applies to skipped frames as well. Only
    // the header is present, so the throw does not wait for any payload.
    above.append({20, std::uint8_t(over >> 24), std::uint8_t(over >> 16), std::uint8_t(over >> 8), std::uint8_t(over)});
    EXPECT_THROW(above.next(), WireTooLarge);

    WireReader largest;
    // Adding the five header bytes to this length in 32 bits would wrap round to 4, so the test
    // also guards against a check that overflows.
    largest.append({1, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_THROW(largest.next(), WireTooLarge);
}

}  // namespace
}  // namespace quarn
