/*
 * Opens the simulated dongle's device path as the computer would, lets it report phone models and
 * parses the bytes that arrive. Reports of a refused length must put nothing on the line.
 */
#include "support/DongleSimulator.hpp"

#include "base/ManualQueue.hpp"
#include "dongle/FrameParser.hpp"
#include "dongle/Msg.hpp"
#include "platform/posix/PosixSerialPorts.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace quarn {
namespace {

// Every frame waiting on the computer's end of the device.
std::vector<FrameParser::Received> framesAt(PosixSerialPorts& ports, int fd)
{
    std::vector<FrameParser::Received> frames;
    FrameParser parser;
    std::array<std::uint8_t, 256> buffer;
    // Ends at the first read that transfers nothing, so frames have to be sent before the call.
    // The parser lives across reads, so a frame split between two buffers is still put together.
    for (;;) {
        auto io = ports.read(fd, buffer);
        if (io.outcome != SerialPorts::Io::Outcome::transferred) return frames;
        for (std::size_t i = 0; i < io.count; ++i) {
            if (auto frame = parser.push(buffer[i])) frames.push_back(*frame);
        }
    }
}

TEST(DongleSimulator, ReportsOnlyModelsOfOneTo32Bytes)
{
    ManualQueue queue;
    testing::TemporaryFolder devices;
    testing::DongleSimulator dongle(queue, devices.path(), "cu.usbmodem1101");
    PosixSerialPorts ports;
    int fd = ports.open(dongle.path().string(), 115200);
    ASSERT_GE(fd, 0);

    const Bytes longest(32, 'A');
    EXPECT_TRUE(dongle.reportModel(longest));
    EXPECT_FALSE(dongle.reportModel(Bytes(33, 'A')));
    EXPECT_FALSE(dongle.reportModel({}));

    auto frames = framesAt(ports, fd);
    ports.close(fd);
    // Three reports were tried, and the one of exactly 32 bytes arrives.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (FrameParser::Received{rawValue(Msg::phoneModel), longest}));
}

}  // namespace
}  // namespace quarn
