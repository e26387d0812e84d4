/*
 * Checks how changes of the serial link's Bluetooth state reach the input bridge, and how mouse
 * and cursor are handed back. The fixture's setPong() changes the link state, the installed
 * callback passes it to the bridge and then updates the icon, and the tests read the resulting
 * frames, mode and cursor state.
 */
#include "app/PhoneControl.hpp"

#include "../dongle/InputBridgeFixture.hpp"

#include <gmock/gmock.h>

namespace quarn {
namespace {

using ::testing::ElementsAre;
using Mode = InputBridge::Mode;

class PhoneControlTest : public testing::InputBridgeFixture {
public:
    PhoneControlTest()
    {
        // The icon handler stores the mode at the moment it is called, which lets a test see
        // whether the bridge had already changed by then.
        PhoneControl::installSerialChanged(
            link, [this]() -> InputBridge& { return bridge; }, [this] { iconUpdates.push_back(bridge.mode()); });
    }

    // Phone-connected settling frames (the pointer pinned 1 s after the phone connects).
    int settles()
    {
        // Counts the frames since the previous call, so each count in a test covers just the step
        // before it.
        int n = 0;
        for (const auto& frame : frames()) n += frame == "mouseMove dx=-3000 dy=0";
        return n;
    }

    std::vector<Mode> iconUpdates;
};

TEST_F(PhoneControlTest, EachTransitionIntoSecuredTellsTheBridgeOnce)
{
    // The link was secured before the callback existed: the first change counts as a transition.
    setPong({0x02, 0x04, 0x02}, SerialLink::BleState::secured);
    // 1.2 s takes the clock past the 1 s settling delay.
    run(1.2);
    EXPECT_EQ(settles(), 1);
    setPong({0x02, 0x04, 0x03}, SerialLink::BleState::secured);  // still secured
    run(1.2);
    EXPECT_EQ(settles(), 0);
    setPong({0x01, 0x04, 0x03}, SerialLink::BleState::connected);
    setPong({0x02, 0x04, 0x03}, SerialLink::BleState::secured);
    run(1.2);
    EXPECT_EQ(settles(), 1);
}

TEST_F(PhoneControlTest, LosingTheBluetoothLinkInDuoModeReturnsControlBeforeTheIconUpdates)
{
    bridge.toggle();
    ASSERT_EQ(bridge.mode(), Mode::duo);
    setPong({0x00, 0x04, 0x01}, SerialLink::BleState::none);
    EXPECT_EQ(bridge.mode(), Mode::local);
    ASSERT_FALSE(iconUpdates.empty());
    // Had the icon been updated before control returned, the recorded mode would be duo.
    EXPECT_EQ(iconUpdates.back(), Mode::local);
    EXPECT_TRUE(sim.cursorDisplay->visible());
}

TEST_F(PhoneControlTest, ReleaseGivesMouseAndCursorBack)
{
    bridge.toggle();
    PhoneControl::release(bridge, *sim.eventTap, cursor);
    EXPECT_EQ(bridge.mode(), Mode::local);
    EXPECT_TRUE(sim.eventTap->mouseAssociated());
    EXPECT_TRUE(sim.cursorDisplay->visible());
    EXPECT_THAT(warps(), ElementsAre(Point{0, 0}));

    // In local mode: the mouse is reattached and a cursor this application hid comes back.
    sim.eventTap->dissociateMouse();
    cursor.hide();
    // Release has to restore mouse and cursor even when the bridge is already local, so it cannot
    // depend on leaving duo mode.
    PhoneControl::release(bridge, *sim.eventTap, cursor);
    EXPECT_TRUE(sim.eventTap->mouseAssociated());
    EXPECT_TRUE(sim.cursorDisplay->visible());
}

TEST_F(PhoneControlTest, CursorControlHidesOnceAndAsksForBackgroundHidingOnce)
{
    cursor.hide();
    cursor.hide();
    // Repeated hides count as one, so a single show is enough to bring the cursor back.
    EXPECT_EQ(sim.cursorDisplay->hideCount(), 1);
    EXPECT_TRUE(cursor.hidden());
    cursor.show();
    cursor.show();
    EXPECT_TRUE(sim.cursorDisplay->visible());
    EXPECT_FALSE(cursor.hidden());
    EXPECT_EQ(sim.cursorDisplay->backgroundRequests(), 1);
    cursor.hide();
    cursor.show();
    EXPECT_EQ(sim.cursorDisplay->backgroundRequests(), 1);
}

}  // namespace
}  // namespace quarn
