/*
 * Covers actions the bridge performs on the phone, most of them timed: putting the keyboard away
 * and asking for it back, settling the pointer after a connection, and opening the receiver app by
 * typing its name. The tests call the bridge, advance a simulated queue clock and compare the sent
 * frames, which frames() hands over as text and forgets. A bare frames() call therefore discards
 * what came before, so that the next check sees new frames.
 */
#include "dongle/InputBridge.hpp"

#include "InputBridgeFixture.hpp"
#include "support/ConnectionLogRecorder.hpp"

#include <gmock/gmock.h>

#include <cmath>

namespace quarn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Mode = InputBridge::Mode;

constexpr const char* kShiftDown = "keys modifiers=0x02 usages=00 00 00 00 00 00";
constexpr const char* kAllUp = "keys modifiers=0x00 usages=00 00 00 00 00 00";
constexpr const char* kHoldingOff =
    "受信アプリを開けなかった直後なので、自動で開く操作を控えました（iPhone がロック中かもしれないため）";
constexpr const char* kFailed = "自動で受信アプリを開けませんでした。2 分は自動で開く操作を控えます";

std::string press(int modifiers, int usage)
{
    char text[64];
    std::snprintf(text, sizeof text, "keys modifiers=0x%02X usages=%02X 00 00 00 00 00", modifiers, usage);
    return text;
}

class InputBridgeActionsTest : public testing::InputBridgeFixture {
public:
    // Runs `seconds` in steps of 0.01 s and gives each frame with the time (from now, rounded to
    // the step) by which it had been sent.
    std::vector<std::pair<double, std::string>> timeline(double seconds)
    {
        std::vector<std::pair<double, std::string>> result;
        double start = queue.uptime();
        // lround keeps the step count from losing one to floating-point truncation. Frames already
        // waiting when the run starts are reported with the first step, at 0.01.
        for (int i = 0; i < std::lround(seconds / 0.01); ++i) {
            queue.advance(0.01);
            for (auto& frame : frames()) {
                result.emplace_back(std::round((queue.uptime() - start) * 100) / 100, frame);
            }
        }
        return result;
    }
};

TEST_F(InputBridgeActionsTest, HomeIsPressedAtOnce)
{
    // The clock is not advanced, so the frame has to leave within the call itself.
    bridge.pressHomeOnPhone();
    EXPECT_THAT(frames(), ElementsAre("home"));
}

TEST_F(InputBridgeActionsTest, TheKeyboardIsPutAwayOnEntryAndAskedBackAfterLeaving)
{
    bridge.toggle();
    EXPECT_THAT(frames(), ElementsAre("modeChange", kShiftDown, kAllUp));
    bridge.toggle();
    EXPECT_THAT(timeline(0.2),
                ElementsAre(std::pair(0.01, std::string("modeChange")),
                            std::pair(0.01, std::string("mouseMove dx=-3000 dy=0")),
                            std::pair(0.01, std::string(kShiftDown)), std::pair(0.01, std::string(kAllUp)),
                            std::pair(0.15, std::string("showKeyboard"))));

    // Back to the phone within 0.15 s: the request is not sent.
    bridge.toggle();
    bridge.toggle();
    queue.advance(0.1);
    // This comes 0.1 s after leaving, before the request falls due at 0.15 s; the 0.2 s that
    // follow go past that moment.
    bridge.toggle();
    queue.advance(0.2);
    for (const auto& frame : frames()) EXPECT_NE(frame, "showKeyboard");
}

TEST_F(InputBridgeActionsTest, FirmwareBeforeFourGetsNoKeyboardHandling)
{
    setPong({0x01, 0x03, 0x01}, SerialLink::BleState::connected);
    frames();
    bridge.toggle();
    bridge.toggle();
    queue.advance(0.2);
    EXPECT_THAT(frames(), ElementsAre("modeChange", "modeChange", "mouseMove dx=-3000 dy=0"));
}

TEST_F(InputBridgeActionsTest, APhoneThatConnectsHasItsPointerSettledAfterOneSecond)
{
    bridge.phoneDidConnect();
    queue.advance(0.9);
    EXPECT_THAT(frames(), IsEmpty());
    // 1.2 s in all spans the one-second wait and the further 0.15 s before the keyboard is asked
    // for.
    queue.advance(0.3);
    EXPECT_THAT(frames(), ElementsAre("mouseMove dx=-3000 dy=0", kShiftDown, kAllUp, "showKeyboard"));

    // Duo mode entered within the second: nothing is settled.
    bridge.phoneDidConnect();
    bridge.toggle();
    frames();
    queue.advance(1.2);
    EXPECT_THAT(frames(), IsEmpty());

    // In duo mode the keyboard is put away at once.
    bridge.phoneDidConnect();
    EXPECT_THAT(frames(), ElementsAre(kShiftDown, kAllUp));
}

TEST_F(InputBridgeActionsTest, OpeningTheReceiverAppTypesItsNameAndPressesEnterAgainWhileWaiting)
{
    bridge.openReceiverApp([] { return true; });
    auto sent = timeline(3.2);
    // As HID usages these are Command with Space, then Lang2, then q, u, a, r, n, each held for
    // 0.08 s. Enter follows at 1.80 s and again 1.2 s later, because the callback still answers
    // true.
    const std::vector<std::pair<double, std::string>> expected = {
        {0.00, press(0x08, 0x2C)}, {0.08, kAllUp}, {0.50, press(0, 0x91)}, {0.58, kAllUp},
        {0.60, press(0, 0x14)},    {0.68, kAllUp}, {0.70, press(0, 0x18)}, {0.78, kAllUp},
        {0.80, press(0, 0x04)},    {0.88, kAllUp}, {0.90, press(0, 0x15)}, {0.98, kAllUp},
        {1.00, press(0, 0x11)},    {1.08, kAllUp}, {1.80, press(0, 0x28)}, {1.88, kAllUp},
        {3.00, press(0, 0x28)},    {3.08, kAllUp},
    };
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A frame is seen by the step in which it was due.
        EXPECT_NEAR(sent[i].first, expected[i].first, 0.011) << i;
        EXPECT_EQ(sent[i].second, expected[i].second) << i;
    }
}

TEST_F(InputBridgeActionsTest, AFailedAttemptHoldsOffTheNextTwoMinutesAndASuccessClearsIt)
{
    bool waiting = true;
    bridge.openReceiverApp([&] { return waiting; });
    queue.advance(1.0);
    // Allowed although the first attempt is still running, because no failure has been recorded
    // yet.
    bridge.openReceiverApp([&] { return waiting; });  // interleaves with the first
    run(11.0);
    EXPECT_THAT(log.lines(), ElementsAre(kFailed));  // the first verdict, at 11.8 s
    run(1.0);
    EXPECT_THAT(log.lines(), ElementsAre(kFailed, kFailed));  // the second, at 12.8 s

    frames();
    bridge.openReceiverApp([&] { return waiting; });
    EXPECT_EQ(log.lines().back(), kHoldingOff);
    run(2.0);
    EXPECT_THAT(frames(), IsEmpty());

    // Past the hold-off an attempt whose phone comes in time clears the failure.
    run(120.0, 0.5);
    // The second failure came at 12.8 s and the clock stood at 13 s before the last two runs.
    // Those added 2 s and 120 s, so the two minutes are over.
    bridge.openReceiverApp([&] { return waiting; });
    run(5.0);
    waiting = false;
    // Takes the attempt to 12 s, past its verdict at 11.8 s. Had it failed, the next call would
    // log the hold-off line.
    run(7.0);
    log.take();
    bridge.openReceiverApp([&] { return waiting; });
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(InputBridgeActionsTest, NothingIsTypedWithoutABluetoothLink)
{
    setPong({0x00, 0x04, 0x01}, SerialLink::BleState::none);
    frames();
    bridge.openReceiverApp([] { return true; });
    // By 3 s a running attempt would have typed the whole name; without a link there is neither a
    // frame nor a log line.
    run(3.0);
    EXPECT_THAT(frames(), IsEmpty());
    EXPECT_THAT(log.lines(), IsEmpty());
}

}  // namespace
}  // namespace quarn
