#include "model/KeyMap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace quarn {
namespace {

TEST(KeyMap, UsageTableHoldsTheKeyboardsKeysAndNoModifiers)
{
    const auto& usage = KeyMap::usage();
    EXPECT_EQ(usage.size(), 107u);
    const std::pair<std::uint16_t, std::uint8_t> samples[] = {
        {0, 0x04},  {6, 0x1D},  {29, 0x27}, {42, 0x32}, {10, 0x64},  {122, 0x3A}, {111, 0x45}, {105, 0x68},
        {90, 0x6F}, {92, 0x61}, {82, 0x62}, {93, 0x89}, {102, 0x91}, {104, 0x90}, {126, 0x52}, {114, 0x49},
    };
    for (auto [code, expected] : samples) {
        ASSERT_TRUE(usage.contains(code)) << code;
        EXPECT_EQ(usage.at(code), expected) << code;
    }
    EXPECT_FALSE(usage.contains(57));  // Caps Lock
    for (std::uint16_t modifierKey = 54; modifierKey <= 63; ++modifierKey) EXPECT_FALSE(usage.contains(modifierKey));

    std::set<std::uint8_t> distinct;
    for (const auto& [code, u] : usage) distinct.insert(u);
    EXPECT_EQ(distinct.size(), usage.size()) << "two keys share a usage";
}

TEST(KeyMap, ModifierByte)
{
    const std::pair<EventFlags, std::uint8_t> cases[] = {
        {0, 0x00},
        {0x100000, 0x08},          // command without a side bit counts as left
        {0x100010, 0x80},          // right command: its side bit, not doubled by the generic flag
        {0x60000 | 0x2000, 0x12},  // right control from its bit, left shift from the generic flag
        {0x0001 | 0x2000, 0x11},   // both controls
        {0x1E0000, 0x0F},          // all four generic flags
        {0x0004 | 0x0040, 0x60},   // right shift and right option
    };
    for (auto [flags, expected] : cases) EXPECT_EQ(KeyMap::modifiers(flags), expected) << std::hex << flags;
}

TEST(KeyMap, KeyNames)
{
    ::setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(KeyMap::name(2), "D");
    EXPECT_EQ(KeyMap::name(29), "0");
    EXPECT_EQ(KeyMap::name(18), "1");
    EXPECT_EQ(KeyMap::name(126), "↑");
    EXPECT_EQ(KeyMap::name(49), "Space");
    EXPECT_EQ(KeyMap::name(111), "F12");
    EXPECT_EQ(KeyMap::name(105), "Key 105");  // F13 has no short name
    ::unsetenv("LANG");
}

}  // namespace
}  // namespace quarn
