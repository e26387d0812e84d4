/*
 * Builds a folder laid out like the kernel's power supply directory and checks the descriptions
 * read from it. A battery whose scope is "Device" keeps the type "Battery", while one without a
 * scope file is reported as "InternalBattery".
 */
#include "platform/linux/SysfsPowerSources.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace quarn::linux_desktop {
namespace {

// An empty scope writes no scope file at all, which is a different case from a file with an empty
// line.
void addSupply(const std::filesystem::path& folder, const std::string& name, const std::string& type,
               const std::string& scope = "")
{
    std::filesystem::create_directories(folder / name);
    std::ofstream(folder / name / "type") << type << "\n";
    if (!scope.empty()) std::ofstream(folder / name / "scope") << scope << "\n";
}

TEST(SysfsPowerSources, OnlyTheSystemsBatteryIsInternal)
{
    testing::TemporaryFolder folder;
    addSupply(folder.path(), "BAT0", "Battery");
    addSupply(folder.path(), "AC", "Mains");
    addSupply(folder.path(), "hid-mouse-battery", "Battery", "Device");

    auto descriptions = SysfsPowerSources(folder.path()).descriptions();
    ASSERT_TRUE(descriptions);
    std::vector<std::pair<std::string, std::string>> found;
    for (auto& d : *descriptions) found.emplace_back(d["Name"], d["Type"]);
    // Directory order is unspecified, so the result is sorted before it is compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"AC", "Mains"}, {"BAT0", "InternalBattery"}, {"hid-mouse-battery", "Battery"}}));
}

TEST(SysfsPowerSources, NoFolderMeansNoSupplies)
{
    testing::TemporaryFolder folder;
    auto descriptions = SysfsPowerSources(folder.path() / "power_supply").descriptions();
    // A missing folder is a valid answer with no entries, distinct from an empty optional.
    ASSERT_TRUE(descriptions);
    EXPECT_TRUE(descriptions->empty());
}

}  // namespace
}  // namespace quarn::linux_desktop
