// phone-sim's recording of the video it receives, against a display server on 127.0.0.1 that
// sends a real encoder's output as the session does.
#include "base/ThreadQueue.hpp"
#include "display/VideoEncoder.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "platform/sim/TestPattern.hpp"
#include "support/AnnexBStream.hpp"
#include "support/ChildProcess.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"
#include "transport/DisplayServer.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace quarn {
namespace {

// The simulator is looked for in the tools folder beside the program: a program at build/quarn
// gives build/tools/phone-sim.
const std::string kPhoneSim = (std::filesystem::path(QUARN_BINARY).parent_path() / "tools" / "phone-sim").string();
constexpr double kLimitSeconds = 30.0;
constexpr int kFrames = 5;
constexpr int kSide = 64;

// Reads the bytes unchanged. A file that can't be opened gives an empty result, which the size
// check at the end of the test turns into a failure.
Bytes contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PhoneSimRecord, WritesTheReceivedVideoAsAnAnnexBStream)
{
    ConnectionLog log;
    IoReactor reactor;
    sim::SimPlatform sim;
    auto serverQueue = std::make_shared<ThreadQueue>(DisplayServer::kQueueLabel);
    // Guards admitted and expectedBytes, which callbacks write while the test's own thread waits
    // on them.
    std::mutex mutex;
    std::condition_variable changed;
    bool admitted = false;
    // Declared before the handlers because the hello handler captures this variable by reference.
    // It is filled by make() and only then is the server started, so a hello finds it set.
    std::shared_ptr<DisplayServer> server;
    DisplayServer::Handlers handlers;
    handlers.hello = [&](const DisplayHello&, bool, int id, const DisplayServer::PeerIdentity&) {
        // Each phone that says hello is let in at once. No verification code is compared here, as
        // the test is about the video that follows.
        server->authorize(id, {}, *serverQueue, [&](bool ok) {
            std::lock_guard lock(mutex);
            admitted = ok;
            changed.notify_all();
        });
    };
    server = DisplayServer::make(serverQueue, {.port = Listener::kAnyPort, .host = "127.0.0.1"},
                                 DisplayServer::Services::of(sim.platform(), reactor, log), handlers);
    server->start();
    // The server was given any free port, so the real number is known only once it is advertised.
    // The phone's command line needs it.
    ASSERT_TRUE(testing::pollUntil([&] { return sim.serviceAdvertiser->current().has_value(); }, kLimitSeconds));

    testing::TemporaryFolder folder;
    const auto recording = folder.path() / "video.h264";
    testing::ChildProcess phone(
        kPhoneSim, {"--port", std::to_string(sim.serviceAdvertiser->current()->port), "--record", recording.string()},
        {});
    {
        std::unique_lock lock(mutex);
        // The condition is checked under the lock before waiting, so an admission that came
        // earlier isn't missed.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::duration<double>(kLimitSeconds), [&] { return admitted; }))
            << phone.output();
    }

    // The session's wiring: config messages, then video messages of a key byte and the frame.
    testing::AnnexBStream expected;
    Bytes expectedBytes;
    VideoEncoder::Handlers output;
    output.config = [&](Bytes config, bool) {
        // The expected stream takes its copy first, as the next line moves the bytes away.
        expected.setConfig(config);
        server->send(WireType::config, std::move(config));
    };
    output.frame = [&](Bytes frame, bool isKey) {
        // The expected bytes grow before the frame is sent, so the recording can't get ahead of
        // them. A frame for which the stream gives nothing adds nothing.
        if (auto bytes = expected.frame(frame)) {
            std::lock_guard lock(mutex);
            expectedBytes.insert(expectedBytes.end(), bytes->begin(), bytes->end());
        }
        // The braces make one byte with the value 1 or 0; parentheses would make that many zero
        // bytes. A key frame of 3 bytes thus becomes a payload of 4, starting with 1.
        Bytes payload{static_cast<std::uint8_t>(isKey ? 1 : 0)};
        payload.insert(payload.end(), frame.begin(), frame.end());
        server->sendVideo(std::move(payload), isKey);
    };
    auto encoder = VideoEncoder::make(*sim.compression, kSide, kSide, false, 60, 1'000'000, output);
    ASSERT_TRUE(encoder);
    for (int i = 0; i < kFrames; ++i) {
        std::size_t before = 0;
        {
            std::lock_guard lock(mutex);
            // The size before this picture. Without it the wait below could end at once, as the
            // file already matches the bytes of the picture before.
            before = expectedBytes.size();
        }
        auto picture = PixelBuffer::make(kSide, kSide);
        sim::drawTestPattern(*picture, i);
        encoder->encode(picture, i / 60.0);
        // One frame at a time, each written out before the next.
        ASSERT_TRUE(testing::pollUntil(
            [&] {
                std::lock_guard lock(mutex);
                std::error_code sizeError;
                // When the file isn't there yet, file_size returns the largest uintmax_t value,
                // which equals no real size, so the poll just goes on.
                return expectedBytes.size() > before && std::filesystem::file_size(recording, sizeError) ==
                                                            static_cast<std::uintmax_t>(expectedBytes.size());
            },
            kLimitSeconds))
            << phone.output();
    }
    phone.signal(SIGINT);
    EXPECT_EQ(phone.waitForExit(kLimitSeconds), 0) << phone.output();

    Bytes written = contentsOf(recording);
    std::lock_guard lock(mutex);
    EXPECT_EQ(written, expectedBytes);
    // A player finds the sequence parameter set first.
    ASSERT_GE(written.size(), 5u);
    // After the four bytes of the start code comes the NAL unit header. The low five bits of 0x67
    // are 7, the type of a sequence parameter set. The size check above keeps begin() + 5 inside
    // the data.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 5), (Bytes{0, 0, 0, 1, 0x67}));
    encoder->invalidate();
}

}  // namespace
}  // namespace quarn
