#pragma once

#include "base/ManualQueue.hpp"
#include "display/ExtendedDisplay.hpp"
#include "model/Settings.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/ConnectionLogRecorder.hpp"
#include "support/PhoneApp.hpp"
#include "transport/net/IoReactor.hpp"
#include "transport/net/MemoryConnection.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::testing {

// The extended display's coordinator on virtual time over the simulated desktop: one main
// display (0, 0, 1440, 900), a display server (made by the coordinator, or by a test of one of its
// roles with `makeServer`) with no listener until the coordinator restores, and a capture service
// that sees the main display and every display the window server will make for a phone (a test
// that wants one missing removes it). Phones connect over in-memory connections. A test of the
// coordinator makes it (`makeCoordinator`) once the desktop is as it wants it; it is ended at
// tear-down, while the test's own recorders still exist. The lines the server, the coordinator and
// its roles write go to `log`. Tests of one of its roles drive that role over the same display
// server without it.
class ExtendedDisplayFixture : public ::testing::Test {
protected:
    static constexpr DisplayId kMainDisplay = 1;
    static constexpr DisplayId kLastShareable = 40;

    ExtendedDisplayFixture()
    {
        sim.powerManagement->useClock(main);
        sim.screenCapture->useClock(main);
        sim.windowServer->addDisplay({"MAIN-UUID", Rect{0, 0, 1440, 900}, true, 0x610});
        for (DisplayId id = kMainDisplay; id <= kLastShareable; ++id) sim.screenCapture->addDisplay(id);
    }

    void TearDown() override
    {
        display.reset();
        main.runUntilIdle();
    }

    static DisplayHello helloFrom(const std::string& name, std::int64_t width = 1179, std::int64_t height = 2556,
                                  bool mirror = false)
    {
        return DisplayHello{width, height, 3, name, "iPhone16,1", "A1B2C3D4-E5F6-0000", std::nullopt, mirror};
    }

    // The phones' virtual displays that are online.
    std::vector<DisplayId> virtualDisplays()
    {
        std::vector<DisplayId> found;
        for (DisplayId id : sim.windowServer->onlineDisplays()) {
            if (sim.windowServer->vendorNumber(id) == VirtualDisplayHost::kVendorNumber) found.push_back(id);
        }
        return found;
    }

    // The fixture's display server, which tells `handlers`.
    std::shared_ptr<DisplayServer> makeServer(DisplayServer::Handlers handlers = {})
    {
        server = DisplayServer::make(serverQueue, {.port = 0, .host = "127.0.0.1"},
                                     DisplayServer::Services::of(sim.platform(), reactor, log), std::move(handlers));
        return server;
    }

    // A coordinator over this desktop that sends the phone `addresses` as this computer's; it
    // makes the fixture's display server.
    std::shared_ptr<ExtendedDisplay> makeCoordinator()
    {
        return ExtendedDisplay::make(
            {sim.platform(), main, main, settings,
             [this](DisplayServer::Handlers handlers) { return makeServer(std::move(handlers)); }, std::nullopt,
             captureQueue, log, [this] { return addresses; }});
    }

    // A phone that has finished its handshake, not yet said hello.
    std::shared_ptr<PhoneApp> connect(PhoneApp::Options options = {})
    {
        auto [macEnd, phoneEnd] = MemoryConnection::makePair();
        macEnd->setRemoteEndpoint(Endpoint{"192.168.1.20", 50123});
        server->accept(macEnd);
        auto phone = PhoneApp::make(*phoneQueue, std::move(options));
        phone->start(phoneEnd);
        main.runUntilIdle();
        return phone;
    }

    // Remembers the phone's key under `name`, behind the phones already remembered.
    void pair(const PhoneApp& phone, const std::string& name = "Aki の iPhone")
    {
        auto phones = settings.pairedPhones();
        phones.push_back(PairedPhone{phone.publicKey(), name, "iPhone16,1", Date{0}});
        settings.setPairedPhones(phones);
    }

    // A remembered phone that connects and says hello; the session start has only begun.
    std::shared_ptr<PhoneApp> greeted(const DisplayHello& hello = helloFrom("Aki の iPhone"),
                                      PhoneApp::Options options = {})
    {
        auto phone = connect(std::move(options));
        pair(*phone, hello.name);
        phone->sendHello(hello);
        main.runUntilIdle();
        return phone;
    }

    // The same, and the session start runs its course.
    std::shared_ptr<PhoneApp> remembered(const DisplayHello& hello = helloFrom("Aki の iPhone"),
                                         PhoneApp::Options options = {})
    {
        auto phone = greeted(hello, std::move(options));
        settle();
        return phone;
    }

    // Runs every job and pause of a session start (well under 20 capture attempts).
    void settle() { main.advance(5.0); }

    // The payloads of the messages of one type the phone received, in order.
    static std::vector<Bytes> payloads(const PhoneApp& phone, WireType type)
    {
        std::vector<Bytes> found;
        for (const auto& frame : phone.frames()) {
            if (frame.type == type) found.push_back(frame.payload);
        }
        return found;
    }

    // The settings messages the phone received.
    static std::vector<RemoteSettings> settingsSent(const PhoneApp& phone)
    {
        std::vector<RemoteSettings> found;
        for (const Bytes& payload : payloads(phone, WireType::settings))
            found.push_back(*RemoteSettings::decode(payload));
        return found;
    }

    // A settings message with only the keys `set` gives.
    static RemoteSettings patch(const std::function<void(RemoteSettings&)>& set)
    {
        RemoteSettings settings;
        set(settings);
        return settings;
    }

    // First: what the test makes writes to them until its end.
    ConnectionLogRecorder log;
    IoReactor reactor;
    sim::SimPlatform sim;
    ManualQueue main;
    std::shared_ptr<SerialQueue> serverQueue{main.makeQueue(DisplayServer::kQueueLabel)};
    std::shared_ptr<SerialQueue> captureQueue{main.makeQueue(ScreenCapture::kQueueLabel)};
    std::unique_ptr<SerialQueue> phoneQueue{main.makeQueue("phone")};
    // Made once the simulated desktop is installed: it advertises through it.
    std::shared_ptr<DisplayServer> server;
    Settings settings{sim.platform()};
    std::vector<std::string> addresses;
    std::shared_ptr<ExtendedDisplay> display;
};

}  // namespace quarn::testing
