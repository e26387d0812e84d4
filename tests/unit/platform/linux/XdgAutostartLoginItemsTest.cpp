#include "platform/linux/XdgAutostartLoginItems.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quarn::linux_desktop {
namespace {

std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class XdgAutostartLoginItemsTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    std::filesystem::path entry = folder.path() / "autostart" / "jp.kalveno.quarn.desktop";
};

TEST_F(XdgAutostartLoginItemsTest, RegisterWritesAnEntryThatStartsTheProgram)
{
    XdgAutostartLoginItems items(entry, "/opt/quarn/bin/quarn");
    EXPECT_FALSE(items.isEnabled());

    items.registerApp();
    EXPECT_TRUE(items.isEnabled());
    EXPECT_EQ(contentOf(entry),
              "[Desktop Entry]\nType=Application\nName=KALVENO Quarn\nExec=\"/opt/quarn/bin/quarn\"\nTerminal=false\n");
    EXPECT_EQ(std::filesystem::status(entry).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));

    items.unregisterApp();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(items.isEnabled());
    // Unregistering what is not registered is no failure.
    EXPECT_NO_THROW(items.unregisterApp());
}

TEST_F(XdgAutostartLoginItemsTest, HiddenEntryIsNotEnabledUntilRegisteredAgain)
{
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=quarn\n Hidden = true \n[Desktop Action x]\nHidden=false\n";
    XdgAutostartLoginItems items(entry, "/usr/bin/quarn");
    EXPECT_FALSE(items.isEnabled());

    std::ofstream(entry) << "[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=quarn\n";
    EXPECT_TRUE(items.isEnabled());

    std::ofstream(entry) << "[Desktop Entry]\nHidden=true\n";
    items.registerApp();
    EXPECT_TRUE(items.isEnabled());
}

TEST_F(XdgAutostartLoginItemsTest, ProgramPathIsQuotedSoNothingInItIsInterpreted)
{
    XdgAutostartLoginItems items(entry, R"(/home/a b/"q"/$HOME/`x`/100%/back\slash/quarn)");
    items.registerApp();
    EXPECT_NE(contentOf(entry).find(R"(Exec="/home/a b/\\"q\\"/\\$HOME/\\`x\\`/100%%/back\\\\slash/quarn")" "\n"),
              std::string::npos);

    XdgAutostartLoginItems lineBreak(folder.path() / "other.desktop", "/tmp/a\nExec=evil");
    EXPECT_THROW(lineBreak.registerApp(), LoginItemError);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "other.desktop"));
}

TEST_F(XdgAutostartLoginItemsTest, FailuresAreReportedAsLoginItemErrors)
{
    // The autostart folder's place is taken by a file.
    std::ofstream(folder.path() / "autostart") << "not a folder";
    XdgAutostartLoginItems items(entry, "/usr/bin/quarn");
    EXPECT_THROW(items.registerApp(), LoginItemError);
    EXPECT_THROW(items.unregisterApp(), LoginItemError);
}

}  // namespace
}  // namespace quarn::linux_desktop
