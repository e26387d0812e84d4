#pragma once

#include "app/CursorControl.hpp"
#include "base/ManualQueue.hpp"
#include "dongle/Frame.hpp"
#include "dongle/InputBridge.hpp"
#include "dongle/SerialLink.hpp"
#include "model/Settings.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/ConnectionLogRecorder.hpp"
#include "support/DongleSimulator.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn::testing {

// An input bridge on virtual time over a serial link to a simulated dongle (a pseudo-terminal
// that records every frame), on a simulated desktop with one display (0, 0, 1440, 900) and the
// phone beside its right edge, middle (the switch segment is 90...810). The dongle reports the
// phone secured with firmware 4; the tap is started.
class InputBridgeFixture : public ::testing::Test {
public:
    InputBridgeFixture()
    {
        sim.windowServer->addDisplay({"A", Rect{0, 0, 1440, 900}});
        link.start();
        queue.advance(0.1);  // the first tick scans and opens the dongle
        EXPECT_TRUE(pumpUntil(queue, [&] { return link.state() == SerialLink::State::ready; }));
        bridge.onChange = [this] { ++changes; };
        bridge.willEnterPhone = [this] { ++willEnter; };
        EXPECT_TRUE(bridge.startTap());
        frames();  // the pings of the start
    }

    // Runs `seconds` of virtual time in steps of `step`, keeping the dongle's answers flowing.
    void run(double seconds, double step = 0.05)
    {
        for (double done = 0; done < seconds - 1e-9; done += step) {
            queue.advance(std::min(step, seconds - done));
            sync();
        }
    }

    // Waits until the dongle has every frame written so far (a marker frame written after them
    // has arrived).
    void sync()
    {
        link.send(Frame::make(Msg::clearBonds));
        std::size_t markers = countMarkers() + 1;
        ASSERT_TRUE(pumpUntil(queue, [&] { return countMarkers() >= markers; })) << "the dongle stopped reading";
    }

    // The frames the dongle received since the last call, pings and markers left out.
    std::vector<std::string> frames()
    {
        sync();
        std::vector<std::string> result;
        const auto& received = dongle.received();
        for (; seen < received.size(); ++seen) {
            auto type = received[seen].type;
            if (type == rawValue(Msg::ping) || type == rawValue(Msg::clearBonds)) continue;
            result.push_back(describeFrame(received[seen]));
        }
        return result;
    }

    bool feed(const TapEvent& event) { return sim.eventTap->feed(event); }

    static TapEvent move(double x, double y, double dx, double dy, TapEventType type = TapEventType::mouseMoved)
    {
        TapEvent e;
        e.type = type;
        e.location = {x, y};
        e.deltaX = dx;
        e.deltaY = dy;
        return e;
    }

    static TapEvent key(TapEventType type, std::uint16_t code, EventFlags flags = 0, bool autorepeat = false)
    {
        TapEvent e;
        e.type = type;
        e.keyCode = code;
        e.flags = flags;
        e.autorepeat = autorepeat;
        return e;
    }

    // The default hotkey: D with control, option and command.
    static constexpr EventFlags kHotkeyFlags = 0x1C0000;
    static TapEvent hotkeyDown(bool autorepeat = false)
    {
        return key(TapEventType::keyDown, 2, kHotkeyFlags, autorepeat);
    }
    static TapEvent hotkeyUp() { return key(TapEventType::keyUp, 2, kHotkeyFlags); }

    // Pushes three moves of 20 against the right edge at (1439, y), 10 ms apart.
    void pushRight(double y = 500)
    {
        for (int i = 0; i < 3; ++i) {
            feed(move(1439, y, 20, 0));
            queue.advance(0.01);
        }
    }

    // Sets the pong (Bluetooth state, firmware, bonds) the dongle answers with and waits until
    // the link has taken it.
    void setPong(Bytes payload, SerialLink::BleState expected)
    {
        int bonds = payload.at(2);
        dongle.setPongPayload(std::move(payload));
        for (int i = 0; i < 40 && (link.ble() != expected || link.bondCount() != bonds); ++i) run(0.1);
        ASSERT_EQ(link.ble(), expected);
    }

    // Where the cursor was warped to, in order.
    std::vector<Point> warps() const
    {
        std::vector<Point> points;
        for (const auto& warp : sim.eventPoster->logged<sim::SimEventPoster::CursorWarp>())
            points.push_back(warp.location);
        return points;
    }

    // The bridge's view of a simulated desktop.
    static InputBridge::Desktop desktopOf(const sim::SimPlatform& sim)
    {
        return {sim.eventTap, sim.eventPoster, sim.systemSound, sim.windowServer, sim.powerSources};
    }

    // Where the bridge's phone actions write their lines.
    ConnectionLogRecorder log;
    sim::SimPlatform sim;
    ManualQueue queue;
    TemporaryFolder devices;
    DongleSimulator dongle{queue, devices.path(), "cu.usbmodem1"};
    std::string storedModel;
    SerialLink link{queue,
                    queue,
                    sim.serialPorts,
                    {devices.path().string(), {"cu.usbmodem"}},
                    {[this] { return storedModel; }, [this](const std::string& model) { storedModel = model; }}};
    Settings settings{sim.platform()};
    CursorControl cursor{sim.cursorDisplay};
    InputBridge bridge{
        queue, queue, link, settings, log, desktopOf(sim), {[this] { cursor.hide(); }, [this] { cursor.show(); }}};
    int changes = 0;
    int willEnter = 0;
    std::size_t seen = 0;

    std::size_t countMarkers() const
    {
        std::size_t n = 0;
        for (const auto& frame : dongle.received()) n += frame.type == rawValue(Msg::clearBonds);
        return n;
    }
};

}  // namespace quarn::testing
