#pragma once

#include "app/AppDelegate.hpp"
#include "support/DongleSimulator.hpp"
#include "support/ExtendedDisplayFixture.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quarn::testing {

// An application delegate on virtual time over the simulated desktop, with its own extended
// display (display server on a free loopback port) and a serial folder where a simulated
// dongle can be plugged in. Nothing is launched until `launch()`.
class AppDelegateFixture : public ExtendedDisplayFixture {
public:
    AppDelegateFixture() { display = makeCoordinator(); }

    // The delegate goes before the coordinator it was given.
    void TearDown() override
    {
        delegate.reset();
        ExtendedDisplayFixture::TearDown();
    }

    AppDelegate::Services services()
    {
        return {
            .main = main,
            .clock = main,
            .log = log,
            .platform = sim.platform(),
            .serialDevices = {devices.path().string(), {"cu.usbmodem"}},
            .settings = [this]() -> Settings& { return settings; },
            .extendedDisplay = [this]() -> ExtendedDisplay& { return *display; },
            .updater = [this]() -> Updater& { return updater; },
            .trayAvailable = [this] { return trayAvailable; },
            .visibleScreenAreas = [this] { return screens; },
            .reduceMotion = [this] { return reduceMotion; },
            .screenColourBehind = [](const QRect&) { return std::nullopt; },
            .exit = [this](int status) { exits.push_back(status); },
            .closedWithoutTray = [this] { ++closedWithoutTrayNotices; },
        };
    }

    AppDelegate& launch()
    {
        delegate = std::make_unique<AppDelegate>(services());
        delegate->applicationDidFinishLaunching();
        main.runUntilIdle();
        return *delegate;
    }

    // Plugs in a dongle that answers pings with `pong` (Bluetooth state, firmware, bonds) and
    // waits until the link reports `ble`.
    void plugDongle(Bytes pong, SerialLink::BleState ble)
    {
        dongle = std::make_unique<DongleSimulator>(main, devices.path(), "cu.usbmodem1");
        dongle->setPongPayload(std::move(pong));
        SerialLink& serial = delegate->serial();
        tickUntil([&] { return serial.state() == SerialLink::State::ready && serial.ble() == ble; }, 60);
        ASSERT_EQ(serial.state(), SerialLink::State::ready);
        ASSERT_EQ(serial.ble(), ble);
    }

    // Moves virtual time on by the serial link's ticks of 0.1 s until `done` holds or `ticks`
    // have passed. After each tick it serves the descriptors until the dongle has answered the
    // tick's ping (none goes out while no port is open, and none is answered once the dongle is
    // gone): the link reads that answer while the next tick is served at the latest.
    void tickUntil(const std::function<bool()>& done, int ticks)
    {
        SerialLink& serial = delegate->serial();
        for (int i = 0; i < ticks && !done(); ++i) {
            int answered = dongle->pingsAnswered();
            main.advance(0.1);
            pumpUntil(main, [&] {
                return done() || dongle->pingsAnswered() > answered ||
                       serial.state() == SerialLink::State::disconnected;
            });
        }
    }

    TemporaryFolder devices;
    Updater updater{nlohmann::json::object(), nullptr};
    bool trayAvailable = true;
    // The areas of the screens that windows may use, the main one first.
    std::vector<QRect> screens = {QRect(0, 0, 1920, 1000)};
    bool reduceMotion = false;
    std::vector<int> exits;
    int closedWithoutTrayNotices = 0;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<DongleSimulator> dongle;
};

}  // namespace quarn::testing
