#include "dongle/InputBridge.hpp"

#include "InputBridgeFixture.hpp"

#include <gmock/gmock.h>

namespace quarn {
namespace {

using ::testing::ElementsAre;
using Mode = InputBridge::Mode;

class InputBridgeTest : public testing::InputBridgeFixture {};

TEST_F(InputBridgeTest, EdgePushEntersOnTheThirdMoveAndTheHotkeyReturnsToTheReturnPoint)
{
    settings.setEdgePush(60);
    EXPECT_TRUE(feed(move(1439, 500, 20, 0)));
    queue.advance(0.01);
    EXPECT_TRUE(feed(move(1439, 500, 20, 0)));
    queue.advance(0.01);
    EXPECT_FALSE(feed(move(1439, 500, 20, 0)));  // the third reaches the push and is swallowed

    EXPECT_EQ(bridge.mode(), Mode::duo);
    EXPECT_EQ(willEnter, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(sim.cursorDisplay->visible());
    EXPECT_FALSE(sim.eventTap->mouseAssociated());
    // Told, the phone's pointer pinned to its left side, the on-screen keyboard put away.
    EXPECT_THAT(frames(),
                ElementsAre("modeChange", "mouseMove dx=-3000 dy=0", "keys modifiers=0x02 usages=00 00 00 00 00 00",
                            "keys modifiers=0x00 usages=00 00 00 00 00 00"));

    EXPECT_FALSE(feed(hotkeyDown()));
    EXPECT_EQ(bridge.mode(), Mode::local);
    EXPECT_FALSE(feed(hotkeyUp()));
    // 40 points inside the phone-side edge, level with where the push happened.
    EXPECT_THAT(warps(), ElementsAre(Point{1400, 500}));
    EXPECT_TRUE(sim.cursorDisplay->visible());
    EXPECT_TRUE(sim.eventTap->mouseAssociated());
    EXPECT_EQ(changes, 2);
    queue.advance(0.2);
    EXPECT_THAT(frames(),
                ElementsAre("modeChange", "mouseMove dx=-3000 dy=0", "keys modifiers=0x02 usages=00 00 00 00 00 00",
                            "keys modifiers=0x00 usages=00 00 00 00 00 00", "showKeyboard"));
}

// Pushes that do not switch: each case runs its own moves against the right edge (push 60) and
// must leave the bridge local, without a beep.
struct NoSwitchCase {
    const char* name;
    std::function<void(testing::InputBridgeFixture&)> run;
};

class PushesThatDoNotSwitch : public testing::InputBridgeFixture, public ::testing::WithParamInterface<NoSwitchCase> {};

TEST_P(PushesThatDoNotSwitch, LeaveTheComputerInControl)
{
    settings.setEdgePush(60);
    GetParam().run(*this);
    EXPECT_EQ(bridge.mode(), Mode::local);
    EXPECT_EQ(sim.systemSound->beeps(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    InputBridgeTest, PushesThatDoNotSwitch,
    ::testing::Values(NoSwitchCase{"PauseOver300msRestartsTheCount",
                                   [](testing::InputBridgeFixture& t) {
                                       t.feed(t.move(1439, 500, 20, 0));
                                       t.feed(t.move(1439, 500, 20, 0));
                                       t.queue.advance(0.4);
                                       t.feed(t.move(1439, 500, 20, 0));
                                       t.feed(t.move(1439, 500, 10, 0));
                                   }},
                      NoSwitchCase{"PushOutsideTheSegmentClearsTheCount",
                                   [](testing::InputBridgeFixture& t) {
                                       t.feed(t.move(1439, 500, 20, 0));
                                       t.feed(t.move(1439, 500, 20, 0));
                                       t.feed(t.move(1439, 50, 20, 0));
                                       t.feed(t.move(1439, 500, 20, 0));
                                       t.feed(t.move(1439, 500, 20, 0));
                                   }},
                      NoSwitchCase{"DisplayBeyondTheEdge",
                                   [](testing::InputBridgeFixture& t) {
                                       t.sim.windowServer->addDisplay({"B", Rect{1440, 0, 1920, 1080}});
                                       t.pushRight();
                                   }},
                      NoSwitchCase{"Drag",
                                   [](testing::InputBridgeFixture& t) {
                                       for (int i = 0; i < 4; ++i)
                                           t.feed(t.move(1439, 500, 20, 0, TapEventType::leftMouseDragged));
                                   }},
                      NoSwitchCase{"MovesAwayFromTheEdge",
                                   [](testing::InputBridgeFixture& t) {
                                       for (int i = 0; i < 4; ++i) t.feed(t.move(1439, 500, -20, 0));
                                   }},
                      NoSwitchCase{"EdgeSwitchingOff",
                                   [](testing::InputBridgeFixture& t) {
                                       t.settings.setEdgeSwitch(false);
                                       t.pushRight();
                                   }},
                      NoSwitchCase{"BlockedByTheExtendedDisplay",
                                   [](testing::InputBridgeFixture& t) {
                                       t.bridge.edgeBlocked = [] { return true; };
                                       t.pushRight();
                                   }},
                      NoSwitchCase{"NoBluetoothLinkToThePhone",
                                   [](testing::InputBridgeFixture& t) {
                                       t.setPong({0x00, 0x04, 0x01}, SerialLink::BleState::none);
                                       t.pushRight();
                                   }}),
    [](const ::testing::TestParamInfo<NoSwitchCase>& info) { return std::string(info.param.name); });

// The desktop watches only the part of the edge that faces the phone; moves elsewhere never
// reach the bridge.
TEST_F(InputBridgeTest, TheWatchedEdgeIsThePhoneSideSegmentAndFollowsTheSettingsAndTheDisplays)
{
    using Line = EventTap::EdgeLine;
    EXPECT_EQ(sim.eventTap->watchedEdge(), (Line{{1440, 90}, {1440, 810}, {-1, 0}}));

    settings.setEdge(Edge::left);
    queue.advance(0.01);
    EXPECT_EQ(sim.eventTap->watchedEdge(), (Line{{0, 90}, {0, 810}, {1, 0}}));

    // The display grows: its left side is longer, the segment lies in its middle.
    sim.windowServer->removeDisplay(sim.windowServer->activeDisplays().front().id);
    sim.windowServer->addDisplay({"A", Rect{0, 0, 1920, 1200}});
    sim.eventTap->displaysChanged();
    EXPECT_EQ(sim.eventTap->watchedEdge(), (Line{{0, 240}, {0, 960}, {1, 0}}));

    // Another kind of phone faces a stretch as long as its own outline: a duo's is 555 high.
    settings.setPhoneModel("iPhone19,4");
    sim.eventTap->displaysChanged();
    EXPECT_EQ(sim.eventTap->watchedEdge(), (Line{{0, 322.5}, {0, 877.5}, {1, 0}}));

    settings.setEdgeSwitch(false);
    queue.advance(0.01);
    EXPECT_EQ(sim.eventTap->watchedEdge(), std::nullopt);
}

// The dongle reports another phone while phone control is armed: the desktop holds the pointer
// along the stretch the new phone faces, and pushes count there and only there.
TEST_F(InputBridgeTest, ANewPhoneModelMovesTheWatchedEdgeAndThePushZone)
{
    using Line = EventTap::EdgeLine;
    settings.setEdgePush(60);
    // A duo's outline is 555 high: it faces 172.5...727.5 of the right edge.
    settings.setPhoneModel("iPhone19,4");
    queue.runUntilIdle();
    EXPECT_EQ(sim.eventTap->watchedEdge(), (Line{{1440, 172.5}, {1440, 727.5}, {-1, 0}}));
    pushRight(780);
    EXPECT_EQ(bridge.mode(), Mode::local);

    settings.setPhoneModel("iPhone15,2");
    queue.runUntilIdle();
    EXPECT_EQ(sim.eventTap->watchedEdge(), (Line{{1440, 90}, {1440, 810}, {-1, 0}}));
    pushRight(780);
    EXPECT_EQ(bridge.mode(), Mode::duo);
}

TEST_F(InputBridgeTest, APushThatCannotSwitchIsLetThroughTheEdgeOncePerPress)
{
    settings.setEdgePush(60);
    sim.windowServer->addDisplay({"B", Rect{1440, 0, 1920, 1080}});
    pushRight();
    EXPECT_EQ(sim.eventTap->edgeReleases(), 1);
    feed(move(1300, 500, -20, 0));  // off the edge
    pushRight();
    EXPECT_EQ(sim.eventTap->edgeReleases(), 2);
    EXPECT_EQ(bridge.mode(), Mode::local);

    // A push that counts stays held.
    sim.windowServer->removeDisplay(sim.windowServer->activeDisplays().back().id);
    feed(move(1300, 500, -20, 0));
    pushRight();
    EXPECT_EQ(sim.eventTap->edgeReleases(), 2);
    EXPECT_EQ(bridge.mode(), Mode::duo);
}

// A desktop that cannot hold the pointer at an edge reports every move; the rule is the same.
TEST_F(InputBridgeTest, WhereEveryMoveIsWatchedTheSamePushesSwitch)
{
    settings.setEdgePush(60);
    sim.eventTap->setHoldsEdges(false);
    EXPECT_TRUE(sim.eventTap->watchesEveryMove());
    feed(move(1439, 500, 20, 0));
    feed(move(1439, 500, 20, 0));
    feed(move(1200, 500, 20, 0));  // a move elsewhere clears the count
    feed(move(1439, 500, 20, 0));
    feed(move(1439, 500, 20, 0));
    EXPECT_EQ(bridge.mode(), Mode::local);
    feed(move(1439, 500, 20, 0));
    EXPECT_EQ(bridge.mode(), Mode::duo);
    EXPECT_EQ(sim.eventTap->edgeReleases(), 0);
}

TEST_F(InputBridgeTest, HotkeyEntryParksWhereTheCursorIsAndMustTravelBackBeforePushing)
{
    settings.setDuoSpan(1200);
    settings.setEdgePush(60);
    sim.eventPoster->setCursor({700, 300});
    EXPECT_FALSE(feed(hotkeyDown()));
    ASSERT_EQ(bridge.mode(), Mode::duo);
    // No pin on a hotkey entry; the keyboard is put away.
    EXPECT_THAT(frames(), ElementsAre("modeChange", "keys modifiers=0x02 usages=00 00 00 00 00 00",
                                      "keys modifiers=0x00 usages=00 00 00 00 00 00"));

    // A push of 60 toward the computer is distance travelled back, not a push.
    for (int i = 0; i < 3; ++i) feed(move(700, 300, -20, 0));
    EXPECT_EQ(bridge.mode(), Mode::duo);

    // Autorepeats of the hotkey do nothing; its key-up is swallowed; the next press returns.
    EXPECT_FALSE(feed(hotkeyUp()));
    EXPECT_FALSE(feed(hotkeyDown()));
    EXPECT_EQ(bridge.mode(), Mode::local);
    EXPECT_FALSE(feed(hotkeyDown(true)));
    EXPECT_EQ(bridge.mode(), Mode::local);
    EXPECT_FALSE(feed(hotkeyUp()));
    EXPECT_TRUE(feed(hotkeyUp()));  // only the one key-up is taken
    EXPECT_THAT(warps(), ElementsAre(Point{700, 300}));
}

TEST_F(InputBridgeTest, ReturnPushFromAnEdgeEntryAndTheDistanceBuiltUpIntoThePhone)
{
    settings.setEdgePush(60);
    pushRight();
    ASSERT_EQ(bridge.mode(), Mode::duo);
    EXPECT_FALSE(feed(move(1439, 500, -20, 0)));
    feed(move(1439, 500, -20, 0));
    EXPECT_EQ(bridge.mode(), Mode::duo);
    feed(move(1439, 500, -20, 0));
    EXPECT_EQ(bridge.mode(), Mode::local);

    // Again, but 50 into the phone first: at gain 4 that is 200, which three slow moves of 20
    // back (gain 3.5 each) cover; only then does the push count.
    pushRight();
    ASSERT_EQ(bridge.mode(), Mode::duo);
    feed(move(1439, 500, 50, 0));
    for (int i = 0; i < 5; ++i) feed(move(1439, 500, -20, 0));
    EXPECT_EQ(bridge.mode(), Mode::duo);
    feed(move(1439, 500, -20, 0));
    EXPECT_EQ(bridge.mode(), Mode::local);
}

TEST_F(InputBridgeTest, ReturnPushAfterAHotkeyEntryComesBackInsideTheEdgeWithinTheSegment)
{
    settings.setDuoSpan(0);
    settings.setEdgePush(60);
    sim.eventPoster->setCursor({300, 50});  // above the segment 90...810
    feed(hotkeyDown());
    feed(hotkeyUp());
    for (int i = 0; i < 3; ++i) feed(move(300, 50, -20, 0));
    EXPECT_EQ(bridge.mode(), Mode::local);
    EXPECT_THAT(warps(), ElementsAre(Point{1400, 91}));
}

TEST_F(InputBridgeTest, TheParkedCursorIsPutBackOnceItStraysOver30Points)
{
    pushRight();
    ASSERT_EQ(bridge.mode(), Mode::duo);
    feed(move(1439 - 25, 500, 1, 0));
    EXPECT_TRUE(warps().empty());
    feed(move(1439, 540, 1, 0));
    EXPECT_THAT(warps(), ElementsAre(Point{1439, 500}));
    EXPECT_FALSE(sim.eventTap->mouseAssociated());
}

TEST_F(InputBridgeTest, AMoveThatReturnsControlLeavesTheMouseWithTheComputer)
{
    settings.setEdgePush(60);
    pushRight();
    // The push back, from far off the park point: control returns and the cursor stays free.
    feed(move(1300, 500, -30, 0));
    feed(move(1200, 500, -40, 0));
    ASSERT_EQ(bridge.mode(), Mode::local);
    EXPECT_TRUE(sim.eventTap->mouseAssociated());
    EXPECT_THAT(warps(), ElementsAre(Point{1439, 500}, Point{1400, 500}));
}

TEST_F(InputBridgeTest, RequestsThatCannotBeMetBeepAndChangeNothing)
{
    // The dongle's Bluetooth link is down.
    setPong({0x00, 0x04, 0x01}, SerialLink::BleState::none);
    frames();
    EXPECT_FALSE(feed(hotkeyDown()));  // still the hotkey: swallowed
    bridge.toggle();
    EXPECT_EQ(sim.systemSound->beeps(), 2);

    // Another application holds the input.
    setPong({0x02, 0x04, 0x01}, SerialLink::BleState::secured);
    sim.eventTap->setInputHeldElsewhere(true);
    bridge.toggle();
    EXPECT_EQ(sim.systemSound->beeps(), 3);

    EXPECT_EQ(bridge.mode(), Mode::local);
    EXPECT_EQ(willEnter, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(sim.cursorDisplay->visible());
    EXPECT_TRUE(frames().empty());
}

TEST_F(InputBridgeTest, RepeatedSwitchRequestsAreHarmless)
{
    bridge.exitDuo();
    EXPECT_EQ(changes, 0);
    bridge.toggle();
    pushRight();  // in duo mode already: no second entry
    EXPECT_EQ(bridge.mode(), Mode::duo);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sim.cursorDisplay->hideCount(), 1);
    bridge.toggle();
    bridge.exitDuo();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(sim.cursorDisplay->visible());
}

TEST_F(InputBridgeTest, TheHotkeyIsReservedExceptWhileSuspendedAndFollowsTheSettings)
{
    EXPECT_EQ(sim.eventTap->reservedKey(), settings.hotkey());
    bridge.setHotkeySuspended(true);
    EXPECT_EQ(sim.eventTap->reservedKey(), std::nullopt);
    EXPECT_TRUE(feed(hotkeyDown()));  // the recorder gets it
    EXPECT_EQ(bridge.mode(), Mode::local);
    bridge.setHotkeySuspended(false);

    settings.setHotkey(Hotkey{49, 0x40000});
    queue.runUntilIdle();
    EXPECT_EQ(sim.eventTap->reservedKey(), (Hotkey{49, 0x40000}));
    // Caps Lock is not one of the compared modifiers.
    EXPECT_FALSE(feed(key(TapEventType::keyDown, 49, 0x40000 | 0x10000)));
    EXPECT_EQ(bridge.mode(), Mode::duo);
}

TEST_F(InputBridgeTest, TheTapIsCreatedOnceAndEnabledAgainWhenTheDesktopDisablesIt)
{
    EXPECT_TRUE(bridge.startTap());
    EXPECT_EQ(sim.eventTap->creations(), 1);
    EXPECT_TRUE(bridge.hasTap());

    sim.eventTap->disable(TapEventType::tapDisabledByUserInput);
    EXPECT_TRUE(feed(hotkeyDown()));  // the notice arrives in its place and is let through
    EXPECT_TRUE(sim.eventTap->enabled());
    EXPECT_FALSE(feed(hotkeyDown()));
    EXPECT_EQ(bridge.mode(), Mode::duo);
}

TEST(InputBridgeTapTest, ARefusedTapIsReportedAndCanBeRetried)
{
    sim::SimPlatform sim;
    ManualQueue queue;
    SerialLink link(queue, queue, sim.serialPorts, {"/nonexistent", {"x"}},
                    {[] { return std::string(); }, [](const std::string&) {}});
    Settings settings(sim.platform());
    ConnectionLog log;
    InputBridge bridge(queue, queue, link, settings, log, testing::InputBridgeFixture::desktopOf(sim), {});
    sim.eventTap->setRefusesCreation(true);
    EXPECT_FALSE(bridge.startTap());
    EXPECT_FALSE(bridge.hasTap());
    sim.eventTap->setRefusesCreation(false);
    EXPECT_TRUE(bridge.startTap());
    EXPECT_TRUE(bridge.hasTap());
}

}  // namespace
}  // namespace quarn
