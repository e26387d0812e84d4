/*
 * Sets up displays and power sources on a simulated platform and checks the list PhysicalDisplays
 * makes of them. Displays carrying the program's own vendor number are left out, a missing UUID is
 * replaced by the display id, and the form follows from the built-in flag and the presence of a
 * battery.
 */
#include "model/PhysicalDisplays.hpp"

#include "model/DisplayLayout.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

class PhysicalDisplaysTest : public ::testing::Test {
protected:
    // A new PhysicalDisplays for each call, so a test can change the simulated platform and call
    // again to see the effect.
    std::vector<DisplayInfo> list() const { return PhysicalDisplays(sim.windowServer, sim.powerSources).list(); }

    sim::SimPlatform sim;
};

TEST_F(PhysicalDisplaysTest, NotebookScreenAndExternalMonitorWithoutOwnVirtualDisplays)
{
    // The battery is what makes the built-in screen a laptop here; without one it would be listed
    // as an all-in-one.
    sim.powerSources->addInternalBattery();
    auto builtIn =
        sim.windowServer->addDisplay({"37D8832A-2D66-02CA-B9F7-8F30A301B230", {0, 0, 1512, 982}, true, 0x610});
    auto external =
        sim.windowServer->addDisplay({"0B2E1F4A-8C11-4D3B-9A6E-5F7C2D1E0A9B", {1512, -200, 2560, 1440}, false, 0x10AC});
    // Must be missing from the result, although it differs from the external monitor only in its
    // values, not in how it is added.
    sim.windowServer->addDisplay({"5C1A9D3E-0000-4000-8000-000000004B51",
                                  {4072, 0, 393, 852},
                                  false,
                                  DisplayLayout::kVirtualDisplayVendorNumber});

    EXPECT_EQ(
        list(),
        (std::vector<DisplayInfo>{
            {builtIn, "37D8832A-2D66-02CA-B9F7-8F30A301B230", {0, 0, 1512, 982}, true, DisplayForm::laptop},
            {external, "0B2E1F4A-8C11-4D3B-9A6E-5F7C2D1E0A9B", {1512, -200, 2560, 1440}, false, DisplayForm::external},
        }));

    // The main role moves before the old main display goes, and the one left must report it.
    sim.windowServer->setMainDisplay(external);
    sim.windowServer->removeDisplay(builtIn);
    auto only = list();
    ASSERT_EQ(only.size(), 1u);
    EXPECT_TRUE(only[0].isMain);
}

TEST_F(PhysicalDisplaysTest, DisplaysWithoutUuidTextAreNamedByTheirId)
{
    auto none = sim.windowServer->addDisplay({std::nullopt, {0, 0, 1920, 1080}, false, 0});
    // Empty text counts as no UUID, just like nullopt above.
    auto empty = sim.windowServer->addDisplay({"", {1920, 0, 1920, 1080}, false, 0});
    auto named = list();
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].uuid, std::to_string(none));
    EXPECT_EQ(named[1].uuid, std::to_string(empty));
}

TEST_F(PhysicalDisplaysTest, BuiltInScreenWithoutBatteryIsAnAllInOne)
{
    sim.windowServer->addDisplay({"A", {0, 0, 2240, 1260}, true, 0x610});
    // A power source is present, but a UPS is not an internal battery and must not turn the screen
    // into a laptop.
    sim.powerSources->setDescriptions({{{"Type", "UPS"}}});
    EXPECT_EQ(list().at(0).form, DisplayForm::allInOne);

    // An unreadable power-source list counts as no battery.
    auto failing = std::make_shared<sim::SimPowerSources>();
    // The battery is there on purpose: only the failing read can then explain the all-in-one
    // result.
    failing->addInternalBattery();
    failing->setFailing(true);
    EXPECT_EQ(PhysicalDisplays(sim.windowServer, failing).list().at(0).form, DisplayForm::allInOne);
}

TEST_F(PhysicalDisplaysTest, NoWindowServerOrOnlyOwnDisplaysGiveAnEmptyList)
{
    sim.windowServer->addDisplay({"V", {0, 0, 393, 852}, false, DisplayLayout::kVirtualDisplayVendorNumber});
    EXPECT_TRUE(list().empty());

    // A null window server is accepted and gives an empty list.
    EXPECT_TRUE(PhysicalDisplays(nullptr, sim.powerSources).list().empty());
}

}  // namespace
}  // namespace quarn
