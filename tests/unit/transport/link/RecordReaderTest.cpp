/*
 * Pins the framing of the secure link: a record is a four-byte big-endian body length followed by
 * the body, and a reader turns an arbitrarily cut byte stream back into bodies. The tests build
 * streams with the wire helpers, feed them in through append and drain them with next until it
 * returns nullopt. A length above the reader's limit must throw as soon as the header is there,
 * before the body.
 */
#include "transport/link/RecordReader.hpp"
#include "transport/link/SecureWire.hpp"
#include "transport/link/SecureWireError.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

Bytes header(std::uint32_t length)
{
    Bytes h(4);
    SecureWire::writeHeader(h.data(), length);
    return h;
}

TEST(SecureWireRecord, IsTheBigEndianLengthThenTheBody)
{
    EXPECT_EQ(SecureWire::record(bytesOf("abc")), (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));
    EXPECT_EQ(SecureWire::record({}), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(header(0x01020304), (Bytes{1, 2, 3, 4}));
}

TEST(RecordReader, JoinsSplitRecordsAndSplitsJoinedOnes)
{
    RecordReader reader;
    Bytes stream = SecureWire::record(bytesOf("first"));
    Bytes second = SecureWire::record({});
    Bytes third = SecureWire::record(bytesOf("third record"));
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), third.begin(), third.end());

    // Every way of cutting the stream in two yields the same three bodies.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        RecordReader r;
        std::vector<Bytes> bodies;
        // At cut 0 this append is empty, and at the full 29 bytes the second one is, so an empty
        // append must change nothing.
        r.append(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
        while (auto body = r.next()) bodies.push_back(*body);
        r.append(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end()));
        while (auto body = r.next()) bodies.push_back(*body);
        ASSERT_EQ(bodies, (std::vector<Bytes>{bytesOf("first"), {}, bytesOf("third record")})) << "cut at " << cut;
        EXPECT_EQ(r.buffered(), 0u);
    }

    // Two records and half of a third: the half stays buffered.
    reader.append(Bytes(stream.begin(), stream.end() - 5));
    EXPECT_EQ(reader.next(), bytesOf("first"));
    // An empty body is a record too and must stay distinct from nullopt, which means that no whole
    // record is buffered.
    EXPECT_EQ(reader.next(), Bytes{});
    EXPECT_EQ(reader.next(), std::nullopt);
    // The third record is 4 + 12 = 16 bytes, so 11 remain: its header still counts, because next
    // takes nothing out until the body is whole.
    EXPECT_EQ(reader.buffered(), third.size() - 5);
}

TEST(RecordReader, RefusesAnOversizedHeaderBeforeItsBodyArrives)
{
    struct Case {
        std::int64_t limit;
        std::uint32_t announced;
        bool accepted;
    };
    // The limits are inclusive: 512 and 33'554'432 (32 MiB) still wait for their body, and one
    // byte more throws.
    for (Case c : {Case{RecordReader::kHandshakeLimit, 512, true}, Case{RecordReader::kHandshakeLimit, 513, false},
                   Case{RecordReader::kHandshakeLimit, 600, false}, Case{RecordReader::kSecuredLimit, 33'554'432, true},
                   Case{RecordReader::kSecuredLimit, 33'554'433, false}}) {
        RecordReader reader;
        reader.limit = c.limit;
        reader.append(header(c.announced));
        if (c.accepted) {
            EXPECT_EQ(reader.next(), std::nullopt) << c.announced;  // waits for the body
        } else {
            EXPECT_THROW(reader.next(), SecureWireError) << c.announced;
        }
    }

    // The limit is left alone here: a new reader already accepts 512 bytes, and the next test
    // shows that it refuses 513.
    RecordReader reader;
    Bytes body(512, 7);
    reader.append(SecureWire::record(body));
    EXPECT_EQ(reader.next(), body);
}

TEST(RecordReader, TooLargeIsTheErrorsName)
{
    RecordReader reader;
    reader.append(header(513));
    try {
        reader.next();
        // Without this the test would pass silently if next did not throw.
        FAIL();
    } catch (const SecureWireError& e) {
        EXPECT_EQ(e, SecureWireError(SecureWireError::tooLarge));
        EXPECT_STREQ(e.what(), "tooLarge");
    }
}

}  // namespace
}  // namespace quarn
