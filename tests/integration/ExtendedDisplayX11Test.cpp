// The extended display on a real X server (dummy driver): a remembered phone connects over
// loopback, is admitted and is shown a virtual display of its own; the test decodes the video
// it receives.
#include "base/ManualQueue.hpp"
#include "base/ThreadQueue.hpp"
#include "display/ExtendedDisplay.hpp"
#include "platform/linux/X11PowerManagement.hpp"
#include "platform/linux/X11ScreenCapture.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/PhoneApp.hpp"
#include "support/PumpUntil.hpp"
#include "support/RedGreenHalves.hpp"
#include "support/VideoDecoder.hpp"
#include "support/XorgDummyServer.hpp"

#include <gtest/gtest.h>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
// Xlib's `Status` macro would rename the coordinator's status type below.
#undef Status

namespace quarn {
namespace {

using Status = ExtendedDisplay::Status;

// Real time allowed for anything that involves the X server, the encoder or the network.
constexpr double kLimitSeconds = 20;

class ExtendedDisplayX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xorg.running()) << xorg.log();
        ASSERT_TRUE(xorg.useMainDisplay(testing::XorgDummyServer::k640x480));
        x = XOpenDisplay(xorg.displayName().c_str());
        ASSERT_TRUE(x);

        Platform platform = sim.platform();
        platform.windowServer = std::make_shared<linux_desktop::X11WindowServer>(xorg.displayName());
        platform.screenCapture = std::make_shared<linux_desktop::X11ScreenCapture>(xorg.displayName());
        platform.powerManagement = std::make_shared<linux_desktop::X11PowerManagement>(xorg.displayName());
        Platform::install(platform);

        settings = std::make_unique<Settings>(platform);
        DisplayServer::Config config;
        config.port = 0;
        config.host = "127.0.0.1";
        server = DisplayServer::make(serverQueue, config);
        display = ExtendedDisplay::make({platform, main, main, *settings, server, nullptr, captureQueue});
        display->restore();
        ASSERT_TRUE(runUntil([&] { return sim.serviceAdvertiser->current().has_value(); }));
    }

    void TearDown() override
    {
        if (phone) phone->close();
        display.reset();
        captureQueue->drain();
        if (x) XCloseDisplay(x);
    }

    // Serves the sockets and moves virtual time on (the start's pauses) until `done` holds.
    bool runUntil(const std::function<bool()>& done)
    {
        return testing::pollUntil(done, kLimitSeconds, [this] {
            main.pumpIo(0.01);
            main.advance(0.05);
        });
    }

    // The latest picture the phone can decode from what it received.
    std::optional<testing::DecodedPicture> latestPicture()
    {
        testing::VideoDecoder decoder(false);
        std::optional<testing::DecodedPicture> latest;
        for (const auto& frame : phone->frames()) {
            if (frame.type == WireType::config) decoder.setConfig(frame.payload);
            if (frame.type != WireType::video || frame.payload.empty()) continue;
            Bytes data(frame.payload.begin() + 1, frame.payload.end());
            for (auto& picture : decoder.decode(data)) latest = std::move(picture);
        }
        return latest;
    }

    testing::XorgDummyServer xorg;
    ::Display* x = nullptr;
    sim::SimPlatform sim;
    ManualQueue main;
    std::shared_ptr<SerialQueue> serverQueue{main.makeQueue(DisplayServer::kQueueLabel)};
    std::unique_ptr<SerialQueue> phoneQueue{main.makeQueue("phone")};
    std::shared_ptr<ThreadQueue> captureQueue = std::make_shared<ThreadQueue>(ScreenCapture::kQueueLabel);
    std::unique_ptr<Settings> settings;
    std::shared_ptr<DisplayServer> server;
    std::shared_ptr<ExtendedDisplay> display;
    std::shared_ptr<testing::PhoneApp> phone;
};

TEST_F(ExtendedDisplayX11Test, ARememberedPhoneSeesItsOwnDisplayUntilItLeaves)
{
    auto& windowServer = *Platform::current().windowServer;
    const std::size_t physical = windowServer.onlineDisplays().size();
    phone = testing::PhoneApp::make(*phoneQueue, {.ackVideo = true, .keepVideo = true, .identity = std::nullopt});
    settings->setPairedPhones({PairedPhone{phone->publicKey(), "Aki の iPhone", "iPhone16,1", Date{0}}});
    phone->connect("127.0.0.1", sim.serviceAdvertiser->current()->port);
    ASSERT_TRUE(runUntil([&] { return phone->code().has_value(); }));
    phone->sendHello(DisplayHello{1179, 2556, 3, "Aki の iPhone", "iPhone16,1", "A1B2", std::nullopt, std::nullopt});

    ASSERT_TRUE(runUntil([&] { return display->status() != Status::waiting && display->status() != Status::off; }));
    ASSERT_EQ(display->status(), Status::live);
    EXPECT_TRUE(phone->welcome());
    EXPECT_TRUE(runUntil([&] { return phone->count(WireType::settings) >= 2; }));
    ASSERT_EQ(windowServer.onlineDisplays().size(), physical + 1);
    std::optional<Rect> shown = windowServer.bounds(*display->targetDisplay());
    ASSERT_TRUE(shown);

    // Drawn on the phone's display.
    testing::drawRedGreenHalves(x, *shown);
    std::optional<testing::DecodedPicture> picture;
    auto showsPattern = [&] {
        picture = latestPicture();
        return picture && picture->width == static_cast<int>(shown->width) &&
               picture->height == static_cast<int>(shown->height) && testing::showsRedGreenHalves(*picture);
    };
    EXPECT_TRUE(runUntil(showsPattern))
        << (picture ? std::to_string(picture->width) + " x " + std::to_string(picture->height) : "no picture");
    EXPECT_GE(phone->count(WireType::config), 1);

    // A change of display size restarts the session: a new display and a new key frame.
    const int configs = phone->count(WireType::config);
    settings->setDisplaySize(DisplaySize::small);
    ASSERT_TRUE(runUntil([&] { return phone->count(WireType::config) > configs; }));
    EXPECT_EQ(display->status(), Status::live);
    EXPECT_EQ(windowServer.onlineDisplays().size(), physical + 1);

    phone->close();
    ASSERT_TRUE(runUntil([&] { return display->status() == Status::off; }));
    EXPECT_FALSE(display->hasClient());
    EXPECT_EQ(windowServer.onlineDisplays().size(), physical);
}

}  // namespace
}  // namespace quarn
