/*
 * Feeds key, pointer and gesture events to a RemoteInput and checks what it posts to the simulated
 * event poster. The poster also supplies the cursor position and the double-click interval, while
 * a ManualQueue supplies the time. Held keys, modifier flags, the button and the click count build
 * up inside the RemoteInput, so the order of calls within a test matters. Clearing the poster's
 * log between steps removes earlier events from the checks but leaves that state alone.
 */
#include "display/RemoteInput.hpp"

#include "base/ManualQueue.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn {
namespace {

using Poster = sim::SimEventPoster;

// Each constant is a single bit, so held modifiers combine with |: both together are 0x60000.
constexpr EventFlags kShift = 0x20000;
constexpr EventFlags kControl = 0x40000;

class RemoteInputTest : public ::testing::Test {
protected:
    // With this one display, positions run from 0 to 1439 across and 0 to 899 down; a test that
    // needs a wider desktop adds another.
    RemoteInputTest() { sim.windowServer->addDisplay({std::nullopt, {0, 0, 1440, 900}, false, 0}); }

    void key(std::uint16_t code, bool down) { input.key({code, down}); }
    void pointer(PointerEvent::Kind kind, float dx = 0, float dy = 0) { input.pointer({kind, dx, dy}); }
    std::vector<KeyboardEvent> keys() const { return sim.eventPoster->logged<KeyboardEvent>(); }
    std::vector<MouseEvent> mice() const { return sim.eventPoster->logged<MouseEvent>(); }

    sim::SimPlatform sim;
    ManualQueue clock;
    // Declared last because it is built from `sim` and `clock`, and members are constructed in
    // declaration order.
    RemoteInput input{sim.platform(), clock};
};

TEST_F(RemoteInputTest, ModifiersBecomeFlagsChangedEventsAndOtherKeysCarryTheirFlags)
{
    key(56, true);
    key(0, true);
    key(0, false);
    key(56, false);
    // A modifier event carries the flags as they stand after the change: kShift on the press of
    // 56, already 0 on its release.
    EXPECT_EQ(keys(), (std::vector<KeyboardEvent>{{56, true, true, false, kShift},
                                                  {0, true, false, false, kShift},
                                                  {0, false, false, false, kShift},
                                                  {56, false, true, false, 0}}));
    for (const auto& posted : sim.eventPoster->log()) EXPECT_EQ(posted.tap, EventTapLocation::hid);
    EXPECT_TRUE(input.downKeys().empty());
}

TEST_F(RemoteInputTest, ASecondDownWithoutAnUpIsAnAutoRepeat)
{
    key(0, true);
    // The key is still in the held set from the first press, which is what marks this one as a
    // repeat.
    key(0, true);
    ASSERT_EQ(keys().size(), 2u);
    EXPECT_FALSE(keys()[0].autoRepeat);
    EXPECT_TRUE(keys()[1].autoRepeat);
    // Caps Lock (57) and fn (63) are ordinary keys, not modifiers.
    key(57, true);
    key(63, true);
    EXPECT_EQ(input.flags(), 0u);
    EXPECT_EQ(input.downKeys(), (std::set<std::uint16_t>{0, 57, 63}));
}

TEST_F(RemoteInputTest, LeftAndRightKeysShareOneFlag)
{
    key(56, true);
    key(60, true);
    // Presses are not counted per flag: 56 and 60 set the same bit, so releasing 56 clears it
    // although 60 has not been released.
    key(56, false);
    EXPECT_EQ(input.flags(), 0u);
    EXPECT_EQ(keys().back(), (KeyboardEvent{56, false, true, false, 0}));
}

TEST_F(RemoteInputTest, AKeyThatCannotBeMadeLeavesHeldKeysButModifierFlagsStillChange)
{
    sim.eventPoster->setCanMakeEvents(false);
    key(0, true);
    // The flag changes even when no event can be made, whereas key 0 above enters the held set
    // only if its event exists.
    key(59, true);
    EXPECT_TRUE(input.downKeys().empty());
    EXPECT_EQ(input.flags(), kControl);
    EXPECT_TRUE(sim.eventPoster->log().empty());
}

TEST_F(RemoteInputTest, MovesStayOnTheDesktop)
{
    // A shorter display to the right leaves a gap below it, beside the taller one.
    sim.windowServer->addDisplay({std::nullopt, {1440, 0, 800, 600}, false, 0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The target is the cursor plus the delta, brought to the nearest point of a display. The last
    // pixel is one short of the far edge: 720 + 5000 ends at 1440 + 800 - 1 = 2239. An empty `to`
    // means that nothing is posted.
    struct Case {
        Point from;
        double dx, dy;
        std::optional<Point> to;
    } cases[] = {
        {{720, 450}, -5000, 0, Point{0, 450}},
        {{720, 450}, 5000, 0, Point{2239, 450}},
        {{720, 450}, 10, -20, Point{730, 430}},
        // In the gap: 60 right of the tall display, 50 below the short one.
        {{1380, 500}, 120, 150, Point{1500, 599}},
        // 20 right of the tall display, 100 below the short one.
        {{1400, 600}, 60, 100, Point{1439, 700}},
        // Infinitely far from both: the tie goes to the first display.
        {{720, 450}, inf, 0, Point{1439, 450}},
        {{720, 450}, nan, 0, std::nullopt},
        {{720, 450}, 0, -inf, Point{720, 0}},
    };
    for (const auto& c : cases) {
        sim.eventPoster->clearLog();
        // Moves are relative to the cursor the poster reports, so each case has to place it first.
        sim.eventPoster->setCursor(c.from);
        pointer(PointerEvent::Kind::move, static_cast<float>(c.dx), static_cast<float>(c.dy));
        auto events = mice();
        if (!c.to) {
            EXPECT_TRUE(events.empty()) << c.dx << "," << c.dy;
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].location, *c.to) << c.from.x << "," << c.from.y << " by " << c.dx << "," << c.dy;
        EXPECT_EQ(events[0].type, MouseEventType::mouseMoved);
        EXPECT_EQ(events[0].clickState, 1);
    }
}

TEST_F(RemoteInputTest, MovesWithTheButtonDownAreDrags)
{
    sim.eventPoster->setCursor({100, 100});
    key(59, true);
    pointer(PointerEvent::Kind::down);
    pointer(PointerEvent::Kind::move, 5, 5);
    // A release brings no position of its own; it lands at 105,105, where the drag ended.
    pointer(PointerEvent::Kind::up);
    pointer(PointerEvent::Kind::move, 5, 5);
    auto events = mice();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], (MouseEvent{MouseEventType::leftMouseDown, {100, 100}, MouseButton::left, 1, kControl}));
    EXPECT_EQ(events[1], (MouseEvent{MouseEventType::leftMouseDragged, {105, 105}, MouseButton::left, 1, kControl}));
    EXPECT_EQ(events[2], (MouseEvent{MouseEventType::leftMouseUp, {105, 105}, MouseButton::left, 1, kControl}));
    EXPECT_EQ(events[3].type, MouseEventType::mouseMoved);
    EXPECT_FALSE(input.buttonDown());
}

TEST_F(RemoteInputTest, ClicksWithinTheDoubleClickIntervalCountUp)
{
    sim.eventPoster->setDoubleClickInterval(0.5);
    sim.eventPoster->setCursor({10, 20});
    pointer(PointerEvent::Kind::click);
    clock.advance(0.3);
    pointer(PointerEvent::Kind::click);
    clock.advance(0.49);
    pointer(PointerEvent::Kind::click);
    // The gap is measured from the previous click, not the first: 0.3 and 0.49 count up, but a
    // full 0.5 starts again at 1. Each click posts a down and an up with the same count, hence
    // eight states for four clicks.
    clock.advance(0.5);
    pointer(PointerEvent::Kind::click);
    std::vector<std::optional<std::int64_t>> states;
    for (const auto& event : mice()) {
        EXPECT_EQ(event.location, (Point{10, 20}));
        states.push_back(event.clickState);
    }
    EXPECT_EQ(states, (std::vector<std::optional<std::int64_t>>{1, 1, 2, 2, 3, 3, 1, 1}));
    EXPECT_FALSE(input.buttonDown());

    sim.eventPoster->clearLog();
    // This follows a left click at the same moment and place, yet carries 1: right clicks do not
    // continue the left count.
    pointer(PointerEvent::Kind::rightClick);
    auto right = mice();
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[0], (MouseEvent{MouseEventType::rightMouseDown, {10, 20}, MouseButton::right, 1, 0}));
    EXPECT_EQ(right[1].type, MouseEventType::rightMouseUp);
}

TEST_F(RemoteInputTest, AnUnreadableCursorCountsAsTheOrigin)
{
    sim.eventPoster->setCursorReadable(false);
    // The press is still posted, with 0,0 in place of the unknown position.
    pointer(PointerEvent::Kind::down);
    ASSERT_EQ(mice().size(), 1u);
    EXPECT_EQ(mice()[0].location, (Point{0, 0}));
}

TEST_F(RemoteInputTest, ScrollAmountsAreRoundedClampedOrDropped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Finite amounts beyond 32 bits
    // stop at the limits, but an infinite or NaN amount on one axis drops the whole event,
    // including the valid 3 on the other.
    struct Case {
        float dx, dy;
        std::optional<std::pair<std::int32_t, std::int32_t>> wheels;  // vertical, horizontal
    } cases[] = {
        {0, 2.5f, {{3, 0}}},
        {0, -2.5f, {{-3, 0}}},
        {1.4f, 0.5f, {{1, 1}}},
        {-0.4f, 1e12f, {{2147483647, 0}}},
        {-1e12f, 0, {{0, -2147483647 - 1}}},
        {0, nan, std::nullopt},
        {inf, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        sim.eventPoster->clearLog();
        pointer(PointerEvent::Kind::scroll, c.dx, c.dy);
        auto events = sim.eventPoster->logged<ScrollEvent>();
        if (!c.wheels) {
            EXPECT_TRUE(sim.eventPoster->log().empty()) << c.dx << "," << c.dy;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.dx << "," << c.dy;
        EXPECT_EQ(events[0].vertical, c.wheels->first) << c.dy;
        EXPECT_EQ(events[0].horizontal, c.wheels->second) << c.dx;
    }
}

TEST_F(RemoteInputTest, ReleaseAllLetsGoOfKeysModifiersAndTheButton)
{
    sim.eventPoster->setCursor({50, 60});
    key(59, true);
    key(8, true);
    key(56, true);
    key(60, true);
    pointer(PointerEvent::Kind::down);
    // A complete click while the button is held does not end the hold: releaseAll still has an up
    // to post.
    pointer(PointerEvent::Kind::click);
    auto clickBefore = input.lastClick();
    sim.eventPoster->clearLog();

    input.releaseAll();
    // Ordinary keys go first, while both flags are still set, then the modifiers, each event
    // showing the flags that remain. Shift was held by 56 and 60 but gets one release, under 56.
    // The button comes up with flags 0, after the modifiers are gone.
    EXPECT_EQ(keys(), (std::vector<KeyboardEvent>{{8, false, false, false, kShift | kControl},
                                                  {56, false, true, false, kControl},
                                                  {59, false, true, false, 0}}));
    EXPECT_EQ(mice(), (std::vector<MouseEvent>{{MouseEventType::leftMouseUp, {50, 60}, MouseButton::left, 1, 0}}));
    EXPECT_EQ(input.flags(), 0u);
    EXPECT_TRUE(input.downKeys().empty());
    EXPECT_FALSE(input.buttonDown());
    EXPECT_EQ(input.lastClick().count, clickBefore.count);

    sim.eventPoster->clearLog();
    // Nothing is held any more, so a second call posts nothing.
    input.releaseAll();
    EXPECT_TRUE(sim.eventPoster->log().empty());
}

TEST_F(RemoteInputTest, SwipesAreControlArrowPresses)
{
    // Shift and key 0 stay held throughout, to show that a swipe neither uses nor disturbs them:
    // 0xA40000 contains kControl but not kShift.
    key(56, true);
    key(0, true);
    struct Case {
        SwipeGesture swipe;
        std::uint16_t keyCode;
    } cases[] = {
        {SwipeGesture::up, 126}, {SwipeGesture::down, 125}, {SwipeGesture::left, 124}, {SwipeGesture::right, 123}};
    for (const auto& c : cases) {
        sim.eventPoster->clearLog();
        input.gesture(c.swipe);
        EXPECT_EQ(keys(), (std::vector<KeyboardEvent>{{c.keyCode, true, false, false, 0xA40000},
                                                      {c.keyCode, false, false, false, 0xA40000}}));
    }
    EXPECT_EQ(input.flags(), kShift);
    EXPECT_EQ(input.downKeys(), (std::set<std::uint16_t>{0}));
}

}  // namespace
}  // namespace quarn
