/*
 * Checks what reaches the phone while duo mode is on and the computer's input events are fed to
 * the bridge. enter() presses the hotkey and discards the frames of the entry, so that a test
 * starts with an empty record; the helpers after it build the tap events. feed() answers false for
 * an event that the bridge keeps from the computer and true for one it lets through. The replay of
 * a scroll drag is delayed and needs the queue clock to be advanced, unless a new drag forces it
 * out.
 */
#include "dongle/InputBridge.hpp"

#include "InputBridgeFixture.hpp"

#include <gmock/gmock.h>

namespace quarn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Mode = InputBridge::Mode;

// Duo mode entered by the hotkey, with the frames of the entry already taken.
class InputBridgeDuoTest : public testing::InputBridgeFixture {
public:
    void enter(EventFlags flags = kHotkeyFlags)
    {
        feed(key(TapEventType::keyDown, 2, flags));
        feed(key(TapEventType::keyUp, 2, flags));
        // A failed ASSERT leaves only this helper; the test itself goes on, with the entry frames
        // still unread.
        ASSERT_EQ(bridge.mode(), Mode::duo);
        frames();
    }

    static TapEvent button(TapEventType type, int number)
    {
        TapEvent e;
        e.type = type;
        e.buttonNumber = number;
        return e;
    }

    static TapEvent wheel(double vertical, double horizontal)
    {
        TapEvent e;
        e.type = TapEventType::scrollWheel;
        e.scrollLinesVertical = vertical;
        e.scrollLinesHorizontal = horizontal;
        return e;
    }

    static TapEvent trackpad(double vertical, double horizontal, ScrollPhase phase, std::uint32_t momentum = 0)
    {
        TapEvent e;
        e.type = TapEventType::scrollWheel;
        e.scrollContinuous = true;
        e.scrollPointsVertical = vertical;
        e.scrollPointsHorizontal = horizontal;
        e.scrollPhase = phase;
        e.momentumPhase = momentum;
        return e;
    }

    static TapEvent flags(std::uint16_t code, EventFlags flags) { return key(TapEventType::flagsChanged, code, flags); }
};

TEST_F(InputBridgeDuoTest, MovesAreScaledAndTheirFractionsCarried)
{
    struct Case {
        double speed;
        std::vector<double> moves;
        std::vector<std::string> sent;
    };
    // Whole units are sent and the rest is kept: at speed 0.5, three moves of 1 bring the sum to
    // 0.5, then to 1.0, which is sent, then to 0.5 again. Fractions are cut toward zero, so -1.25
    // sends -1, and a move is limited to 32767.
    const std::vector<Case> cases = {
        {0.5, {1, 1, 1}, {"mouseMove dx=1 dy=0"}},
        {1.5, {1, 1}, {"mouseMove dx=1 dy=0", "mouseMove dx=2 dy=0"}},
        {1.0, {-0.5, -0.75}, {"mouseMove dx=-1 dy=0"}},
        {1.0, {1e9}, {"mouseMove dx=32767 dy=0"}},
    };
    enter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        settings.setMouseSpeed(c.speed);
        for (double dx : c.moves) EXPECT_FALSE(feed(move(0, 0, dx, 0)));
        EXPECT_EQ(frames(), c.sent);
        // Settle the carry before the next case.
        bridge.exitDuo();
        // Without a fresh entry the 0.5 left by the first case would turn the next move into 2
        // instead of 1.
        enter();
    }
}

TEST_F(InputBridgeDuoTest, ButtonsSetTheirBitsAndButtonsPastTheFifthAreSwallowedUnsent)
{
    enter();
    EXPECT_FALSE(feed(button(TapEventType::leftMouseDown, 0)));
    feed(button(TapEventType::otherMouseDown, 4));
    EXPECT_FALSE(feed(button(TapEventType::otherMouseDown, 5)));
    feed(button(TapEventType::leftMouseUp, 0));
    feed(button(TapEventType::rightMouseDown, 1));
    // Button n is bit n of a mask of the buttons now down: 0 and 4 give 0x11, and lifting 0 leaves
    // 0x10.
    EXPECT_THAT(frames(),
                ElementsAre("buttons mask=0x01", "buttons mask=0x11", "buttons mask=0x10", "buttons mask=0x12"));
}

TEST_F(InputBridgeDuoTest, KeysTravelAsWholeReportsOfAtMostSixKeys)
{
    enter();
    const std::uint16_t letters[] = {0, 11, 8, 2, 14, 3, 5};  // a b c d e f g
    for (std::uint16_t code : letters) EXPECT_FALSE(feed(key(TapEventType::keyDown, code)));
    feed(key(TapEventType::keyDown, 0));                 // already held
    feed(key(TapEventType::keyDown, 0, 0, true));        // autorepeat: nothing
    EXPECT_FALSE(feed(key(TapEventType::keyDown, 63)));  // fn has no usage: nothing
    feed(key(TapEventType::keyUp, 11));
    auto sent = frames();
    // Nine reports: seven presses, the repeated press of a held key and one release. Autorepeat
    // and fn add none.
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[5], "keys modifiers=0x00 usages=04 05 06 07 08 09");
    EXPECT_EQ(sent[6], sent[5]);  // the seventh key is not sent, the report still goes out
    EXPECT_EQ(sent[7], sent[5]);
    // Releasing b closes the gap in the list. The seventh key does not move up into the free slot,
    // though it is still held.
    EXPECT_EQ(sent[8], "keys modifiers=0x00 usages=04 06 07 08 09 00");
}

TEST_F(InputBridgeDuoTest, CapsLockIsTappedOnThePhoneBesideTheHeldKeys)
{
    enter();
    feed(key(TapEventType::keyDown, 0));
    frames();
    EXPECT_FALSE(feed(flags(57, 0x10000)));
    EXPECT_THAT(frames(), ElementsAre("keys modifiers=0x00 usages=04 39 00 00 00 00",
                                      "keys modifiers=0x00 usages=04 00 00 00 00 00"));
    for (std::uint16_t code : {11, 8, 2, 14, 3}) feed(key(TapEventType::keyDown, code));
    frames();
    // The flag going off is tapped with a press and a release, just like the flag coming on.
    feed(flags(57, 0));
    auto sent = frames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);  // no room for Caps Lock beside six keys
}

TEST_F(InputBridgeDuoTest, ModifiersHeldAtEntryStayOffThePhoneAndTheirReleaseGoesToTheComputer)
{
    enter(kHotkeyFlags | 0x08);  // control, option and left command held
    // Shift goes down: only shift reaches the phone.
    EXPECT_FALSE(feed(flags(56, kHotkeyFlags | 0x08 | 0x20000 | 0x02)));
    // Command comes up: the computer sees that release.
    EXPECT_TRUE(feed(flags(55, 0xC0000 | 0x20000 | 0x02)));
    // Command again: now it is the phone's.
    EXPECT_FALSE(feed(flags(55, 0xC0000 | 0x20000 | 0x02 | 0x100000 | 0x08)));
    // The release that is handed to the computer still sends a report, unchanged at 0x02. The last
    // one adds left command: 0x02 | 0x08 = 0x0A. Control and option, held since the entry, appear
    // in none of them.
    EXPECT_THAT(frames(), ElementsAre("keys modifiers=0x02 usages=00 00 00 00 00 00",
                                      "keys modifiers=0x02 usages=00 00 00 00 00 00",
                                      "keys modifiers=0x0A usages=00 00 00 00 00 00"));
}

TEST_F(InputBridgeDuoTest, WheelAndContinuousScrolls)
{
    struct Case {
        const char* name;
        bool invert;
        TapEvent event;
        std::vector<std::string> sent;
    };
    // Otherwise trackpad scrolls would come out as button drags, as in the drag tests below.
    settings.setScrollByDrag(false);
    // Vertical amounts change sign on the way, horizontal ones keep theirs, and inverting flips
    // both. 22 points make one unit, so 300 / 22 = 13.6 sends 13. One report carries at most 127,
    // so 300 lines go out as 127 + 127 + 46.
    const std::vector<Case> cases = {
        {"wheel down", false, wheel(-1, 0), {"scroll vertical=1 horizontal=0"}},
        {"wheel down inverted", true, wheel(-1, 0), {"scroll vertical=-1 horizontal=0"}},
        {"wheel right", false, wheel(0, -1), {"scroll vertical=0 horizontal=-1"}},
        {"wheel right inverted", true, wheel(0, -1), {"scroll vertical=0 horizontal=1"}},
        {"300 points of trackpad", false, trackpad(300, 0, ScrollPhase::none), {"scroll vertical=-13 horizontal=0"}},
        {"300 lines in chunks",
         false,
         wheel(-300, 0),
         {"scroll vertical=127 horizontal=0", "scroll vertical=127 horizontal=0", "scroll vertical=46 horizontal=0"}},
    };
    enter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setInvertScroll(c.invert);
        EXPECT_FALSE(feed(c.event));
        EXPECT_EQ(frames(), c.sent);
        bridge.exitDuo();
        enter();
    }

    // The -0.64 left over from 300 / 22 is carried: 10 more points make -1.09.
    feed(trackpad(300, 0, ScrollPhase::none));
    frames();
    feed(trackpad(10, 0, ScrollPhase::none));
    EXPECT_THAT(frames(), ElementsAre("scroll vertical=-1 horizontal=0"));

    // An absurd amount is cut off rather than flooding the line.
    feed(wheel(1e12, 0));
    EXPECT_EQ(frames().size(), 64u);
}

TEST_F(InputBridgeDuoTest, TrackpadScrollBecomesADragThatIsReplayedBackwards)
{
    enter();
    EXPECT_FALSE(feed(trackpad(0, 0, ScrollPhase::mayBegin)));
    feed(trackpad(10, 0, ScrollPhase::began));
    feed(trackpad(5, -3, ScrollPhase::changed));
    feed(trackpad(0, 0, ScrollPhase::ended));
    feed(trackpad(40, 0, ScrollPhase::none, 1));  // momentum after the lift: nothing
    EXPECT_THAT(frames(),
                ElementsAre("buttons mask=0x01", "mouseMove dx=0 dy=10", "mouseMove dx=-3 dy=5", "buttons mask=0x00"));
    // The moves are replayed in their original order with the signs reversed, one per 8 ms and
    // with the button up. They add up to dx 3 and dy -15, which cancels the drag's -3 and 15.
    queue.advance(0.008);
    EXPECT_THAT(frames(), ElementsAre("mouseMove dx=0 dy=-10"));
    queue.advance(0.008);
    EXPECT_THAT(frames(), ElementsAre("mouseMove dx=3 dy=-5"));
    queue.advance(0.1);
    EXPECT_THAT(frames(), IsEmpty());
}

TEST_F(InputBridgeDuoTest, ANewDragFinishesTheReplayAtOnceAndLeavingAbandonsIt)
{
    enter();
    for (double dy : {10.0, 20.0, 30.0}) feed(trackpad(dy, 0, ScrollPhase::changed));
    feed(trackpad(0, 0, ScrollPhase::ended));
    queue.advance(0.008);
    frames();
    // Two moves still to replay: they go out as one, then the new drag begins.
    feed(trackpad(7, 0, ScrollPhase::began));
    // The first 8 ms undid only the move of 10, so -(20 + 30) = -50 remains.
    EXPECT_THAT(frames(), ElementsAre("mouseMove dx=0 dy=-50", "buttons mask=0x01", "mouseMove dx=0 dy=7"));

    // Leaving mid-drag lifts the button; the replay of this drag never comes.
    bridge.exitDuo();
    queue.advance(0.1);
    auto sent = frames();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "buttons mask=0x00");
    for (const auto& frame : sent) EXPECT_NE(frame, "mouseMove dx=0 dy=-7");
}

TEST_F(InputBridgeDuoTest, ADragScrollWithARealButtonHeldScrollsNormally)
{
    enter();
    feed(button(TapEventType::leftMouseDown, 0));
    frames();
    // A drag would use button bit 0x01, which is already down here, so this goes out as a scroll
    // instead: 44 / 22 = 2 units.
    feed(trackpad(44, 0, ScrollPhase::began));
    EXPECT_THAT(frames(), ElementsAre("scroll vertical=-2 horizontal=0"));
}

TEST_F(InputBridgeDuoTest, TheExtremeDragMoveIsReplayedAsFarAsSixteenBitsGo)
{
    enter();
    feed(trackpad(-40000, 0, ScrollPhase::began));
    feed(trackpad(0, 0, ScrollPhase::ended));
    frames();
    queue.advance(0.008);
    // The opposite of -40000, or even of -32768, does not fit a signed 16-bit value, so the replay
    // stops at 32767.
    EXPECT_THAT(frames(), ElementsAre("mouseMove dx=0 dy=32767"));
}

}  // namespace
}  // namespace quarn
