/*
 * Checks how MacInfo describes the host: kindOf sorts a model name into a few fixed words, and
 * build combines an id it is given with the name and kind taken from the host facts.
 */
#include "transport/wire/MacInfo.hpp"

#include "platform/sim/SimHostFacts.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(MacInfo, KindFollowsTheModelName)
{
    // Some names fit more than one family, so precedence matters: "MacBook Pro" is a laptop and
    // "iMac Pro" an imac, though both contain "Pro". Names that match no family, the empty one
    // included, become desktop.
    const std::pair<const char*, const char*> cases[] = {
        {"MacBook Pro (14-inch, Nov 2023)", "laptop"},
        {"MacBook Air", "laptop"},
        {"iMac (24-inch, 2023)", "imac"},
        {"iMac Pro", "imac"},
        {"Mac mini (2023)", "mini"},
        {"Macmini9,1", "mini"},
        {"Mac Studio (2023)", "studio"},
        {"Mac13,1", "desktop"},
        {"MacPro7,1", "pro"},
        {"Mac Pro (2023)", "pro"},
        {"", "desktop"},
        {"Standard PC (Q35 + ICH9, 2009)", "desktop"},
    };
    for (const auto& [model, kind] : cases) EXPECT_EQ(MacInfo::kindOf(model), kind) << model;
}

TEST(MacInfo, IsNamedByTheComputerElseItsHostNeverAsAnotherMakeOfComputer)
{
    struct Case {
        std::optional<std::string> computerName;
        std::optional<std::string> hostName;
        const char* name;
    };
    // The computer name wins over the host name, and the fixed word "Computer" is used when both
    // are absent.
    const Case cases[] = {
        {"Aki の Mac", "aki-mini", "Aki の Mac"},
        {std::nullopt, "aki-mini", "aki-mini"},
        {std::nullopt, std::nullopt, "Computer"},
    };
    for (const Case& c : cases) {
        sim::SimHostFacts host;
        host.setComputerName(c.computerName);
        host.setHostName(c.hostName);
        host.setModelName("Mac mini (2023)");
        EXPECT_EQ(MacInfo::build("0011223344556677", host), (MacInfo{"0011223344556677", c.name, "mini"})) << c.name;
    }
}

}  // namespace
}  // namespace quarn
