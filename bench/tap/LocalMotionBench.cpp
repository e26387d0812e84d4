// The cost of the computer's own mouse, on a real X server with the real program, a mouse moving
// at 1000 Hz for 10 s a phase:
//
// - phone control, with the dongle plugged in: near the top-left corner of the main display, far
//   from the edge beside the phone and from the settings window (which opens in the middle),
//   once with the phone's Bluetooth link up (an edge push would then switch) and once with it
//   down, after phone control was entered and left once by the shortcut; and, with the link up,
//   pushes into the barrier along the edge beside the phone (each push held there, never enough
//   at once to switch, the mouse drawing back between them);
// - extended mode with a phone streaming its display (a program of its own, the phone known and
//   connected over TCP to 127.0.0.1): the pointer on the main display, far from the phone's
//   display, and then moving over the phone's display, where the cursor must be drawn into its
//   picture.
//
// Reported: processor time of the program and of the X server per 1,000 moves in each phase,
// how often the program's main thread woke per 1,000 moves, the ratio of the two phone-control
// phases away from the edge, and the longest gap between two pings the dongle received in each
// phone-control phase. Exits non-zero, saying why, when a phase measured nothing (no move made,
// a figure that could not be read), when the program costs more than kProgramBound per 1,000
// moves away from the edge and from the phone's display (on the main display the program has
// nothing to do with the moves) or more than kActingBound where it must act (pushes, the cursor
// over the phone's display), when its main thread wakes more than kWakeBound times per 1,000
// moves away from the edge, when the ratio passes kRatioBound or a ping gap passes
// kPingGapBound (the program pings ten times a second from its main thread; a longer gap means
// that thread was held up, and at 1.5 s the dongle's link drops).

#include "base/ManualQueue.hpp"
#include "base/RawValue.hpp"
#include "dongle/Msg.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "support/DongleSimulator.hpp"
#include "support/ProcessCpu.hpp"
#include "support/ProgramUnderBench.hpp"
#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/ScreenLayout.hpp"
#include "support/StampProbe.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/XorgDummyServer.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quarn;
using SteadyClock = std::chrono::steady_clock;

constexpr int kMovesPerSecond = 1000;
constexpr auto kPhaseLength = std::chrono::seconds(10);
constexpr double kRatioBound = 1.5;
// Milliseconds of the program's processor time per 1,000 moves: where it has nothing to do with
// them, and where it must act on each (a push) or draw the cursor (over the phone's display).
constexpr double kProgramBound = 20;
constexpr double kActingBound = 100;
// Below this a phase's cost is the noise of the clock's ticks (10 ms of processor time each),
// and the ratio counts it as this.
constexpr double kRatioFloor = kProgramBound / 4;
// Wakes of the main thread per 1,000 moves: its own timers and the dongle's pings come to a few
// dozen a second; one wake a move would be 1,000.
constexpr double kWakeBound = 100;
constexpr double kPingGapBound = 0.2;
// Back and forth by this much from here, clear of the settings window and of the display's edges.
constexpr int kStep = 4;
constexpr int kStartX = 40;
constexpr int kStartY = 40;
// The main display, and the phone beside its right edge.
constexpr int kMainWidth = 1280;
constexpr int kMainHeight = 800;
// The phone of the extended phases, as it says hello.
constexpr int kPhoneWidth = 1178;
constexpr int kPhoneHeight = 2556;
constexpr double kLimitSeconds = 30;
const Bytes kBluetoothUp{0x02, 0x04, 0x01};
const Bytes kBluetoothDown{0x00, 0x04, 0x01};

struct Phase {
    const char* name;
    // The program must act on these moves (kActingBound), else it has nothing to do with them.
    bool acting = false;
    int moves = 0;
    double programSeconds = 0;
    double serverSeconds = 0;
    long long wakes = 0;
    double longestPingGap = 0;
    // Something could not be measured.
    bool unread = false;
};

// Where the mouse starts and how far it moves to the right and back, one move each.
struct Stroke {
    int x = kStartX;
    int y = kStartY;
    int right = kStep;
    int back = kStep;
};

// Pushes into the barrier along the right edge of the main display: from its last column each
// move to the right is held there, and the move back draws the mouse away by less, so that the
// next push meets the barrier again. A push of twice the step never adds up to the push that
// switches (the drawing back starts the count again).
constexpr Stroke kEdgePushes{kMainWidth - 1, kMainHeight / 2, 2 * kStep, kStep};

// Moves the pointer from a connection of its own, one relative move a millisecond, until `stop`.
int driveMouse(const std::string& displayName, const std::atomic<bool>& stop, Stroke stroke)
{
    ::Display* x = XOpenDisplay(displayName.c_str());
    if (!x) return 0;
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, stroke.x, stroke.y);
    XSync(x, False);
    int moves = 0;
    auto next = SteadyClock::now();
    while (!stop) {
        XTestFakeRelativeMotionEvent(x, moves % 2 == 0 ? stroke.right : -stroke.back, 0, CurrentTime);
        XFlush(x);
        ++moves;
        next += std::chrono::microseconds(1'000'000 / kMovesPerSecond);
        std::this_thread::sleep_until(next);
    }
    XSync(x, False);
    XCloseDisplay(x);
    return moves;
}

// One phase of moves against the program `pid`; `pump` runs the bench's own work meanwhile (the
// dongle) for about the time it is given.
Phase measure(Phase phase, Stroke stroke, testing::XorgDummyServer& server, pid_t pid,
              const std::function<void(double)>& pump)
{
    const double program = bench::processCpuSeconds(pid);
    const double xserver = bench::processCpuSeconds(server.pid());
    const long long wakes = bench::mainThreadWakes(pid);
    std::atomic<bool> stop{false};
    int moves = 0;
    std::thread mouse([&] { moves = driveMouse(server.displayName(), stop, stroke); });
    const auto until = SteadyClock::now() + kPhaseLength;
    while (SteadyClock::now() < until) pump(0.01);
    stop = true;
    mouse.join();
    phase.moves = moves;
    const double programAfter = bench::processCpuSeconds(pid);
    const double xserverAfter = bench::processCpuSeconds(server.pid());
    const long long wakesAfter = bench::mainThreadWakes(pid);
    phase.unread = program < 0 || xserver < 0 || wakes < 0 || programAfter < 0 || xserverAfter < 0 || wakesAfter < 0;
    phase.programSeconds = programAfter - program;
    phase.serverSeconds = xserverAfter - xserver;
    phase.wakes = wakesAfter - wakes;
    return phase;
}

// A phase of phone control: the dongle is served meanwhile, and its pings are timed.
Phase measureWithDongle(Phase phase, Stroke stroke, testing::XorgDummyServer& server, testing::ProgramUnderTest& app,
                        ManualQueue& queue, std::vector<SteadyClock::time_point>& pings)
{
    pings.clear();
    phase = measure(phase, stroke, server, app.pid(), [&queue](double seconds) { queue.pumpIo(seconds); });
    for (std::size_t i = 1; i < pings.size(); ++i) {
        phase.longestPingGap =
            std::max(phase.longestPingGap, std::chrono::duration<double>(pings[i] - pings[i - 1]).count());
    }
    if (pings.size() < 2) phase.longestPingGap = std::chrono::duration<double>(kPhaseLength).count();
    return phase;
}

void sleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Extended mode with a phone streaming its display: the pointer on the main display, then over
// the phone's display. None when the session could not be made.
std::optional<std::array<Phase, 2>> measureExtended(testing::XorgDummyServer& server, const std::string& binary)
{
    bench::ProgramUnderBench program(binary, server.displayName());
    bench::StampProbe probe(0, 0);
    if (!program.ready() ||
        !program.connect(bench::ProgramUnderBench::hello(kPhoneWidth, kPhoneHeight, false), probe) ||
        !testing::pollUntil([&] { return probe.pictures() > 0; }, kLimitSeconds)) {
        std::fprintf(stderr, "tap bench: no extended session:\n%s\n", program.output().c_str());
        return std::nullopt;
    }
    linux_desktop::X11WindowServer windowServer(server.displayName());
    const std::optional<Rect> shown = bench::phoneDisplayArea(windowServer);
    const std::optional<Rect> main = bench::mainDisplayArea(windowServer);
    if (!shown || !main) {
        std::fprintf(stderr, "tap bench: the program made no display for the phone\n");
        return std::nullopt;
    }
    const Stroke away{static_cast<int>(main->x) + kStartX, static_cast<int>(main->y) + kStartY};
    const Stroke over{static_cast<int>(shown->x + shown->width / 2), static_cast<int>(shown->y + shown->height / 2)};
    auto wait = [](double seconds) { sleepFor(seconds); };
    std::array<Phase, 2> phases{measure(Phase{"extended, main"}, away, server, program.pid(), wait),
                                measure(Phase{"extended, over", true}, over, server, program.pid(), wait)};
    for (Phase& p : phases) p.longestPingGap = 0;  // no dongle: nothing pinged
    program.leave();
    return phases;
}

// Presses and releases Ctrl+Alt+Super+D (the default shortcut) from a connection of its own.
bool toggleByShortcut(const std::string& displayName)
{
    ::Display* x = XOpenDisplay(displayName.c_str());
    if (!x) return false;
    const std::array<KeySym, 4> keys{XK_Control_L, XK_Alt_L, XK_Super_L, XK_d};
    for (KeySym key : keys) XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, *key), False, CurrentTime);
    }
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

int modeChanges(const testing::DongleSimulator& dongle)
{
    int count = 0;
    for (const auto& frame : dongle.received()) count += frame.type == rawValue(Msg::modeChange);
    return count;
}

double perThousand(double seconds, int moves)
{
    return moves > 0 ? seconds * 1000.0 / moves * 1000.0 : 0;  // milliseconds per 1,000 moves
}

// Phone control with the dongle: the link up away from the edge, pushes into the barrier, the link
// down. None when the program did not come up; `status` becomes 1 when it did not end cleanly or
// the moves switched phone control.
std::optional<std::array<Phase, 3>> measurePhoneControl(testing::XorgDummyServer& server, const std::string& binary,
                                                        int& status)
{
    testing::TemporaryFolder home;
    testing::TemporaryFolder devices;
    ManualQueue queue;
    testing::DongleSimulator dongle{queue, devices.path(), "ttyACM0"};
    std::vector<SteadyClock::time_point> pings;
    dongle.onFrame = [&pings](const FrameParser::Received& frame) {
        if (frame.type == rawValue(Msg::ping)) pings.push_back(SteadyClock::now());
    };
    testing::ProgramUnderTest app(binary, home.path(), devices.path(),
                                  testing::ProgramUnderTest::Environment{{"DISPLAY", server.displayName()}});
    if (!app.waitUntilReady() || !testing::pumpUntil(
                                     queue, [&] { return dongle.pingsAnswered() >= 5; }, 30.0)) {
        std::fprintf(stderr, "tap bench: the program did not come up with the dongle:\n%s\n", app.output().c_str());
        return std::nullopt;
    }

    dongle.setPongPayload(kBluetoothUp);
    testing::pumpUntil(
        queue, [] { return false; }, 1.0);
    // Phone control entered and left once by the shortcut, so that whatever it starts runs.
    auto toggled = [&](int changes) {
        return toggleByShortcut(server.displayName()) &&
               testing::pumpUntil(queue, [&] { return modeChanges(dongle) >= changes; });
    };
    if (!toggled(1) || !toggled(2)) {
        std::fprintf(stderr, "tap bench: the shortcut did not enter and leave phone control:\n%s\n",
                     app.output().c_str());
        return std::nullopt;
    }
    Phase up = measureWithDongle(Phase{"Bluetooth up"}, Stroke{}, server, app, queue, pings);
    Phase pushes = measureWithDongle(Phase{"edge pushes", true}, kEdgePushes, server, app, queue, pings);
    dongle.setPongPayload(kBluetoothDown);
    testing::pumpUntil(
        queue, [] { return false; }, 1.0);
    Phase down = measureWithDongle(Phase{"Bluetooth down"}, Stroke{}, server, app, queue, pings);
    const int controlChanges = modeChanges(dongle);
    if (app.terminate() != 0) {
        std::fprintf(stderr, "tap bench: the program did not end cleanly:\n%s\n", app.output().c_str());
        status = 1;
    }
    if (controlChanges != 2) {
        std::fprintf(stderr, "tap bench: the moves switched phone control (%d changes)\n", controlChanges - 2);
        status = 1;
    }
    return std::array<Phase, 3>{up, pushes, down};
}

// The phone-control phases against their own bounds: the up/down ratio, the main thread's wakes
// away from the edge and the gaps between pings. 1 when one is passed.
int judgePhoneControl(const Phase& up, const Phase& pushes, const Phase& down)
{
    // Processor time is counted in ticks of 10 ms: a phase that cost less than a tick counts one.
    // A few ticks are noise: a phase below the floor counts as the floor.
    auto ratio = [](double a, int aMoves, double b, int bMoves, double floor) {
        return std::max(perThousand(std::max(a, 0.01), aMoves), floor) /
               std::max(perThousand(std::max(b, 0.01), bMoves), floor);
    };
    const double programRatio = ratio(up.programSeconds, up.moves, down.programSeconds, down.moves, kRatioFloor);
    const double serverRatio = ratio(up.serverSeconds, up.moves, down.serverSeconds, down.moves, 0);
    std::printf("ratio up/down: program %.2f, X server %.2f (bound %.1f; the program's phases counted as at least "
                "%.0f ms)\n",
                programRatio, serverRatio, kRatioBound, kRatioFloor);
    int status = 0;
    if (!std::isfinite(programRatio) || !std::isfinite(serverRatio) || programRatio <= 0 || serverRatio <= 0) {
        std::fprintf(stderr, "tap bench: the ratios could not be computed\n");
        status = 1;
    }
    for (const Phase& p : {up, down}) {
        if (p.moves > 0 && perThousand(static_cast<double>(p.wakes) / 1000.0, p.moves) > kWakeBound) {
            std::fprintf(stderr, "tap bench: %s: moves away from the edge woke the main thread %.0f+ times a 1,000\n",
                         p.name, kWakeBound);
            status = 1;
        }
    }
    if (programRatio > kRatioBound || serverRatio > kRatioBound) {
        std::fprintf(stderr, "tap bench: moves with the link up cost more than %.1f times as much\n", kRatioBound);
        status = 1;
    }
    for (const Phase& p : {up, pushes, down}) {
        if (p.longestPingGap > kPingGapBound) {
            std::fprintf(stderr, "tap bench: %s: the pings stopped for %.3f s\n", p.name, p.longestPingGap);
            status = 1;
        }
    }
    return status;
}

}  // namespace

//   quarn_tap_bench [--program PATH] [--extended]
//
// --extended measures the extended phases only.
int main(int argc, char** argv)
{
    std::string binary = QUARN_BINARY;
    bool extendedOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--extended") {
            extendedOnly = true;
        } else if (name == "--program" && i + 1 < argc) {
            binary = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--program PATH] [--extended]\n", argv[0]);
            return 2;
        }
    }
    testing::XorgDummyServer server;
    if (!server.running()) {
        std::fprintf(stderr, "tap bench: the X server did not start:\n%s\n", server.log().c_str());
        return 1;
    }
    // One kMainWidth x kMainHeight display; the phone sits beside its right edge.
    server.useMainDisplay(
        {"q1280x800", {"83.50", "1280", "1352", "1480", "1680", "800", "803", "809", "831", "-hsync", "+vsync"}});

    int status = 0;
    std::vector<Phase> all;
    if (!extendedOnly) {
        const std::optional<std::array<Phase, 3>> control = measurePhoneControl(server, binary, status);
        if (!control) return 1;
        all.assign(control->begin(), control->end());
    }
    const std::optional<std::array<Phase, 2>> extended = measureExtended(server, binary);
    if (!extended) return 1;
    all.insert(all.end(), extended->begin(), extended->end());

    std::printf("%-16s %8s %22s %22s %22s %16s\n", "phase", "moves", "program ms/1000 moves", "X server ms/1000 moves",
                "main wakes/1000 moves", "longest ping gap");
    for (const Phase& p : all) {
        std::printf("%-16s %8d %22.1f %22.1f %22.1f %14.3f s\n", p.name, p.moves,
                    perThousand(p.programSeconds, p.moves), perThousand(p.serverSeconds, p.moves),
                    perThousand(static_cast<double>(p.wakes) / 1000.0, p.moves), p.longestPingGap);
    }
    for (const Phase& p : all) {
        if (p.moves == 0 || p.unread) {
            std::fprintf(stderr, "tap bench: %s: nothing was measured (%d moves%s)\n", p.name, p.moves,
                         p.unread ? ", a figure of the program or the X server could not be read" : "");
            status = 1;
        }
        const double bound = p.acting ? kActingBound : kProgramBound;
        if (p.moves > 0 && perThousand(p.programSeconds, p.moves) > bound) {
            std::fprintf(stderr, "tap bench: %s: the moves cost the program more than %.0f ms a 1,000\n", p.name,
                         bound);
            status = 1;
        }
    }
    if (!extendedOnly && judgePhoneControl(all[0], all[1], all[2]) != 0) status = 1;
    return status;
}
