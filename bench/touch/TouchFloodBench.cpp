// A phone that touches faster than any finger, against the real program on a real X server: a
// remembered phone with a live session sends 1,000 touches a second for 10 s (drags: a touch
// down, moves, a touch up), then one last move to a point it never touched before; then, in a
// second flood as fast as the link takes them, the program is asked to end (SIGTERM).
//
// Reported: how long after the last touch was sent the pointer stood where it put it (every
// touch before it handled, moves folded into the latest), and how long the program took to end
// during the flood. Exits non-zero, saying why, when the first passes kHandledBound or the second
// kEndBound.

#include "base/ManualQueue.hpp"
#include "model/Settings.hpp"
#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/linux/X11MainDisplay.hpp"
#include "platform/linux/X11RootPointer.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/ListeningPort.hpp"
#include "support/PhoneApp.hpp"
#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/XorgDummyServer.hpp"

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace quarn;
using SteadyClock = std::chrono::steady_clock;
using Phase = TouchEvent::Phase;

constexpr int kTouchesPerSecond = 1000;
constexpr auto kFloodLength = std::chrono::seconds(10);
constexpr int kTouchesPerDrag = 100;
constexpr auto kEndFloodLength = std::chrono::seconds(3);
constexpr double kHandledBound = 0.1;
constexpr double kEndBound = 1.0;
constexpr double kLimitSeconds = 30;
// Where the last touch goes, as fractions of the phone's screen: no drag passes there.
constexpr float kLastX = 0.777f;
constexpr float kLastY = 0.333f;
const DisplayHello kHello{1179, 2556, 3, "Bench の iPhone", "iPhone16,1", "BENCH-0001", std::nullopt, std::nullopt};

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The i-th touch of a flood of drags across the phone's left half.
TouchEvent floodTouch(long i)
{
    const long step = i % kTouchesPerDrag;
    const float x = 0.05f + 0.4f * static_cast<float>(step) / kTouchesPerDrag;
    const float y = 0.1f + 0.8f * static_cast<float>((i / kTouchesPerDrag) % 10) / 10;
    const Phase phase = step == 0 ? Phase::down : step == kTouchesPerDrag - 1 ? Phase::up : Phase::move;
    return TouchEvent{phase, x, y, 0, 0};
}

int fail(const std::string& why)
{
    std::fprintf(stderr, "touch bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main()
{
    testing::XorgDummyServer server;
    if (!server.running()) return fail("the X server did not start:\n" + server.log());
    server.useMainDisplay(
        {"q1280x800", {"83.50", "1280", "1352", "1480", "1680", "800", "803", "809", "831", "-hsync", "+vsync"}});
    ::Display* x = XOpenDisplay(server.displayName().c_str());
    if (!x) return fail("cannot open the X display");

    // The user has turned the extended display on and let this phone in before.
    testing::TemporaryFolder home;
    const Ed25519PrivateKey identity;
    {
        sim::SimPlatform sim;
        Platform platform = sim.platform();
        platform.defaults = std::make_shared<linux_desktop::JsonFileDefaults>(home.path() / ".config" /
                                                                              "jp.kalveno.quarn" / "defaults.json");
        Settings settings(platform);
        settings.setExtendedEnabled(true);
        settings.setPairedPhones({PairedPhone{identity.publicKey(), kHello.name, kHello.model, Date{0}}});
        platform.defaults->flush();
    }

    testing::ProgramUnderTest app(QUARN_BINARY, home.path(), home.path() / "devices",
                                  testing::ProgramUnderTest::Environment{{"DISPLAY", server.displayName()}});
    if (!app.waitUntilReady(kLimitSeconds)) return fail("the program did not come up:\n" + app.output());
    IoReactor reactor;
    ManualQueue main;
    std::unique_ptr<SerialQueue> phoneQueue = main.makeQueue("phone");
    if (!testing::pumpUntil(
            main, [&] { return testing::listeningPort(home.path()).has_value(); }, kLimitSeconds)) {
        return fail("the program did not listen:\n" + app.output());
    }
    auto phone = testing::PhoneApp::make(*phoneQueue, {.ackVideo = true, .keepVideo = false, .identity = identity});
    phone->connect(reactor, "127.0.0.1", static_cast<std::uint16_t>(*testing::listeningPort(home.path())));
    if (!testing::pumpUntil(
            main, [&] { return phone->code().has_value() || phone->ended(); }, kLimitSeconds)) {
        return fail("no handshake");
    }
    phone->sendHello(kHello);
    if (!testing::pumpUntil(
            main, [&] { return phone->count(WireType::video) > 0 || phone->ended(); }, kLimitSeconds) ||
        phone->ended()) {
        return fail("no live session:\n" + app.output());
    }

    // The phone's display: the one beside the main display.
    linux_desktop::X11WindowServer windowServer(server.displayName());
    std::optional<Rect> shown;
    for (DisplayId id : windowServer.onlineDisplays()) {
        if (id != windowServer.mainDisplay()) shown = windowServer.bounds(id);
    }
    if (!shown) return fail("the phone's display is not there");
    // In root coordinates: the phone's display may be taller than the main display, which then
    // no longer starts at the root's corner.
    const Point origin = linux_desktop::X11MainDisplay::read(x);
    const Point last{std::floor(origin.x + shown->x + shown->width * kLastX),
                     std::floor(origin.y + shown->y + shown->height * kLastY)};

    // 1,000 touches a second for 10 s, then the last one.
    long sent = 0;
    const auto start = SteadyClock::now();
    for (auto next = start; SteadyClock::now() - start < kFloodLength; ++sent) {
        phone->sendTouch(floodTouch(sent));
        main.pumpIo(0);
        next += std::chrono::microseconds(1'000'000 / kTouchesPerSecond);
        std::this_thread::sleep_until(next);
    }
    if (floodTouch(sent - 1).phase != Phase::up) phone->sendTouch({Phase::up, 0.5f, 0.5f, 0, 0});
    phone->sendTouch({Phase::move, kLastX, kLastY, 0, 0});
    const auto lastSent = SteadyClock::now();
    bool handled = false;
    while (!handled && secondsSince(lastSent) < kLimitSeconds) {
        main.pumpIo(0.0005);
        const Point at = linux_desktop::rootPointer(x).value_or(Point{});
        handled = std::abs(at.x - last.x) <= 1 && std::abs(at.y - last.y) <= 1;
    }
    const double handledAfter = secondsSince(lastSent);

    // Ended in the middle of a flood as fast as the link takes it.
    long endFlood = 0;
    const auto endStart = SteadyClock::now();
    std::optional<double> endedAfter;
    std::thread ending([&] {
        std::this_thread::sleep_for(kEndFloodLength / 2);
        const auto asked = SteadyClock::now();
        if (app.terminate(kLimitSeconds)) endedAfter = secondsSince(asked);
    });
    while (SteadyClock::now() - endStart < kEndFloodLength && !phone->ended()) {
        phone->sendTouch(floodTouch(endFlood++));
        main.pumpIo(0);
    }
    ending.join();
    XCloseDisplay(x);

    std::printf("flood: %ld touches in %.1f s; the last one handled %.3f s after it was sent\n", sent + 2,
                std::chrono::duration<double>(kFloodLength).count(), handledAfter);
    std::printf("end during a flood of %ld touches: %s\n", endFlood,
                endedAfter ? (std::to_string(*endedAfter) + " s").c_str() : "did not end");
    int status = 0;
    if (!handled || handledAfter > kHandledBound) {
        status = fail("the last touch was handled " + std::to_string(handledAfter) + " s after it was sent");
    }
    if (!endedAfter || *endedAfter > kEndBound) status = fail("the program did not end within the bound");
    return status;
}
