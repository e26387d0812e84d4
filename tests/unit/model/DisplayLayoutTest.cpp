#include "model/DisplayLayout.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

TEST(PhoneKind, FromModelText)
{
    const std::pair<std::string, PhoneKind> cases[] = {
        {"iPhone19,4", PhoneKind::duo},
        {"IPHONE19,4", PhoneKind::iPhone},
        {"", PhoneKind::iPhone},
        {"iPhone15,2", PhoneKind::iPhone},
        {"iphonE-ish", PhoneKind::iPhone},
        {"motorola RaZr 50", PhoneKind::flip},
        {"Galaxy Z Flip Fold", PhoneKind::flip},
        {"Galaxy Z FOLD6", PhoneKind::fold},
        {"Pixel 9", PhoneKind::otherPhone},
        {"my iPhone", PhoneKind::otherPhone},
    };
    for (const auto& [model, kind] : cases) EXPECT_EQ(phoneKindFromModel(model), kind) << model;

    EXPECT_FALSE(isOtherThanIPhone(PhoneKind::duo));
    EXPECT_TRUE(isOtherThanIPhone(PhoneKind::otherPhone));
    EXPECT_TRUE(isOtherThanIPhone(PhoneKind::flip));
}

class DisplaysTest : public ::testing::Test {
protected:
    DisplaysTest() { sim.install(); }
    ~DisplaysTest() override { Platform::install({}); }

    sim::SimPlatform sim;
};

TEST_F(DisplaysTest, NotebookScreenAndExternalMonitorWithoutOwnVirtualDisplays)
{
    sim.powerSources->addInternalBattery();
    auto builtIn = sim.windowServer->addDisplay({"37D8832A-2D66-02CA-B9F7-8F30A301B230", {0, 0, 1512, 982}, true, 0x610});
    auto external = sim.windowServer->addDisplay({"0B2E1F4A-8C11-4D3B-9A6E-5F7C2D1E0A9B", {1512, -200, 2560, 1440}, false, 0x10AC});
    sim.windowServer->addDisplay({"5C1A9D3E-0000-4000-8000-000000004B51", {4072, 0, 393, 852}, false,
                                  DisplayLayout::kVirtualDisplayVendorNumber});

    EXPECT_EQ(DisplayLayout::displays(),
              (std::vector<DisplayInfo>{
                  {builtIn, "37D8832A-2D66-02CA-B9F7-8F30A301B230", {0, 0, 1512, 982}, true, DisplayForm::laptop},
                  {external, "0B2E1F4A-8C11-4D3B-9A6E-5F7C2D1E0A9B", {1512, -200, 2560, 1440}, false, DisplayForm::external},
              }));

    sim.windowServer->setMainDisplay(external);
    sim.windowServer->removeDisplay(builtIn);
    auto only = DisplayLayout::displays();
    ASSERT_EQ(only.size(), 1u);
    EXPECT_TRUE(only[0].isMain);
}

TEST_F(DisplaysTest, DisplaysWithoutUuidTextAreNamedByTheirId)
{
    auto none = sim.windowServer->addDisplay({std::nullopt, {0, 0, 1920, 1080}, false, 0});
    auto empty = sim.windowServer->addDisplay({"", {1920, 0, 1920, 1080}, false, 0});
    auto list = DisplayLayout::displays();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].uuid, std::to_string(none));
    EXPECT_EQ(list[1].uuid, std::to_string(empty));
}

TEST_F(DisplaysTest, BuiltInScreenWithoutBatteryIsAnAllInOne)
{
    sim.windowServer->addDisplay({"A", {0, 0, 2240, 1260}, true, 0x610});
    sim.powerSources->setDescriptions({{{"Type", "UPS"}}});
    EXPECT_EQ(DisplayLayout::displays().at(0).form, DisplayForm::allInOne);

    // An unreadable power-source list counts as no battery.
    sim::SimPlatform failing;
    failing.powerSources->addInternalBattery();
    failing.powerSources->setFailing(true);
    failing.windowServer->addDisplay({"A", {0, 0, 2240, 1260}, true, 0x610});
    failing.install();
    EXPECT_EQ(DisplayLayout::displays().at(0).form, DisplayForm::allInOne);
}

TEST_F(DisplaysTest, NoWindowServerOrOnlyOwnDisplaysGiveAnEmptyList)
{
    sim.windowServer->addDisplay({"V", {0, 0, 393, 852}, false, DisplayLayout::kVirtualDisplayVendorNumber});
    EXPECT_TRUE(DisplayLayout::displays().empty());

    Platform::install({});
    EXPECT_TRUE(DisplayLayout::displays().empty());
}

TEST(DisplayForPlacement, FallsBackToTheMainThenTheFirstDisplay)
{
    const DisplayInfo a{1, "A", {0, 0, 100, 100}, false, DisplayForm::external};
    const DisplayInfo b{2, "B", {100, 0, 100, 100}, true, DisplayForm::external};
    const DisplayInfo c{3, "C", {200, 0, 100, 100}, false, DisplayForm::external};
    struct Case {
        std::string display;
        std::vector<DisplayInfo> list;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"C", {a, b, c}, 3},
        {"", {a, b, c}, 2},
        {"gone", {a, b, c}, 2},
        {"c", {a, b, c}, 2},
        {"", {c, a}, 3},
        {"A", {}, std::nullopt},
    };
    for (const Case& t : cases) {
        auto found = DisplayLayout::display(PhonePlacement{t.display, Edge::left, 0.5}, t.list);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, t.expected) << t.display;
    }
}

}  // namespace
}  // namespace quarn
