#include "platform/linux/XKeyMap.hpp"

#include "model/KeyMap.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(XKeyMapTest, KeysMapByPositionAndKeysWithoutAMacCodeAreDropped)
{
    struct Case {
        unsigned x;
        std::optional<std::uint16_t> mac;
    };
    const Case cases[] = {
        {38, 0},              // A
        {40, 2},              // D
        {24, 12},             // Q: by position, whatever the layout prints on it
        {51, 42},             // backslash
        {94, 10},             // the ISO key
        {37, 59},             // left Control
        {64, 58},             // left Alt: Option
        {133, 55},            // left Super: Command
        {134, 54},            // right Super: Command
        {66, 57},             // Caps Lock
        {111, 126},           // Up
        {107, std::nullopt},  // Print
        {0, std::nullopt},
        {255, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XKeyMap::macKeyCode(c.x), c.mac) << c.x;
        if (c.mac) {
            EXPECT_EQ(XKeyMap::xKeyCode(*c.mac), c.x) << c.x;
        }
    }
}

TEST(XKeyMapTest, EveryForwardableMacKeyHasAnXKey)
{
    for (const auto& [mac, usage] : KeyMap::usage()) {
        auto x = XKeyMap::xKeyCode(mac);
        ASSERT_TRUE(x.has_value()) << mac;
        EXPECT_EQ(XKeyMap::macKeyCode(*x), mac);
    }
}

TEST(XKeyMapTest, ModifierStatesAndHeldModifierKeys)
{
    // Control+Alt+Super is the default hotkey's control, option and command.
    EXPECT_EQ(XKeyMap::flagsFromState(XKeyMap::kControlMask | XKeyMap::kMod1Mask | XKeyMap::kMod4Mask), 0x1C0000u);
    EXPECT_EQ(XKeyMap::stateFromFlags(0x1C0000), XKeyMap::kControlMask | XKeyMap::kMod1Mask | XKeyMap::kMod4Mask);
    EXPECT_EQ(XKeyMap::flagsFromState(XKeyMap::kShiftMask | XKeyMap::kLockMask | XKeyMap::kMod2Mask), 0x30000u);
    // A held key's flags give its own side in the modifier byte.
    EXPECT_EQ(KeyMap::modifiers(XKeyMap::heldModifierFlags(54)), 0x80);
    EXPECT_EQ(KeyMap::modifiers(XKeyMap::heldModifierFlags(62)), 0x10);
    EXPECT_EQ(KeyMap::modifiers(XKeyMap::heldModifierFlags(58)), 0x04);
    EXPECT_EQ(XKeyMap::heldModifierFlags(57), 0u);
    EXPECT_TRUE(XKeyMap::isModifierKey(57));
    EXPECT_FALSE(XKeyMap::isModifierKey(2));
}

}  // namespace
}  // namespace quarn
