/*
 * Checks a login item kept as a desktop entry file: registering writes the entry, unregistering
 * removes it, and whether it is enabled is read back from the file's text. The fixture gives a
 * test its own temporary folder and an entry path in an autostart subfolder that does not exist
 * yet, so a test either lets registerApp make it or puts something there first. The static
 * programToStart, which picks the program an entry should name, is run against a table of real
 * files.
 */
#include "platform/linux/XdgAutostartLoginItems.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quarn::linux_desktop {
namespace {

// A file that cannot be opened gives an empty string, so a missing entry shows as a mismatch, not
// as an exception.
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
    // Stays after folder: members are built in the order they are declared, and this initialiser
    // calls folder.path().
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
    EXPECT_EQ(std::filesystem::status(entry).permissions() & std::filesystem::perms::all, std::filesystem::perms(0644));

    items.unregisterApp();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(items.isEnabled());
    // Unregistering what is not registered is no failure.
    EXPECT_NO_THROW(items.unregisterApp());
}

TEST_F(XdgAutostartLoginItemsTest, HiddenEntryIsNotEnabledUntilRegisteredAgain)
{
    std::filesystem::create_directories(entry.parent_path());
    // The spaces around the key and its value do not stop it from counting, and the Hidden=false
    // of the later group does not override it.
    std::ofstream(entry)
        << "[Desktop Entry]\nType=Application\nExec=quarn\n Hidden = true \n[Desktop Action x]\nHidden=false\n";
    XdgAutostartLoginItems items(entry, "/usr/bin/quarn");
    EXPECT_FALSE(items.isEnabled());

    // The same object must notice the rewritten file, so the state cannot be remembered from the
    // call before. Hidden=true now belongs to another group and has no effect.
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
    // The path is escaped twice, for the quoted Exec argument and then for the entry's string
    // value: a quote becomes \" and then \\", and one backslash becomes two and then four. A
    // percent sign is doubled, as a single one would start a field code.
    EXPECT_NE(contentOf(entry).find(R"(Exec="/home/a b/\\"q\\"/\\$HOME/\\`x\\`/100%%/back\\\\slash/quarn")"
                                    "\n"),
              std::string::npos);

    // The line break would end the Exec value and start a second key, so registering is refused
    // and no file is left behind.
    XdgAutostartLoginItems lineBreak(folder.path() / "other.desktop", "/tmp/a\nExec=evil");
    EXPECT_THROW(lineBreak.registerApp(), LoginItemError);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "other.desktop"));
}

// A build folder's copy names an installed program (the configured prefix's, else one on PATH
// outside the build folder); an installed program names itself.
TEST_F(XdgAutostartLoginItemsTest, TheBuildCopyNamesAnInstalledProgram)
{
    const std::filesystem::path build = folder.path() / "build";
    const std::filesystem::path configured = folder.path() / "usr-local" / "bin" / "quarn";
    const std::filesystem::path home = folder.path() / "home" / ".local" / "bin" / "quarn";
    const std::filesystem::path notExecutable = folder.path() / "plain" / "quarn";
    auto makeProgram = [](const std::filesystem::path& path, std::filesystem::perms mode) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, mode);
    };
    makeProgram(build / "quarn", std::filesystem::perms(0755));
    makeProgram(home, std::filesystem::perms(0755));
    makeProgram(notExecutable, std::filesystem::perms(0644));
    const std::string homeBin = home.parent_path().string();
    // Places that must be passed over: the build folder, a program without the execute bit and a
    // relative folder. The closing colon lets homeBin be appended; used alone, it leaves an empty
    // last element.
    const std::string buildPath = build.string() + ":" + notExecutable.parent_path().string() + ":relative:";

    struct Case {
        std::filesystem::path self;
        bool configuredInstalled;
        std::string searchPath;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        // The installed program, wherever it is.
        {home, true, "", home},
        // The build copy: the configured prefix first, then PATH, then itself.
        {build / "quarn", true, homeBin, configured},
        {build / "quarn", false, buildPath + homeBin, home},
        {build / "quarn", false, buildPath, build / "quarn"},
        {build / "quarn", false, "", build / "quarn"},
    };
    for (const Case& c : cases) {
        // Cases share the folder, so an earlier case's configured program is removed first;
        // removing a missing file is no error.
        std::filesystem::remove(configured);
        if (c.configuredInstalled) makeProgram(configured, std::filesystem::perms(0755));
        EXPECT_EQ(XdgAutostartLoginItems::programToStart(c.self, build, configured, c.searchPath), c.expected)
            << c.self << " " << c.searchPath;
    }
}

TEST_F(XdgAutostartLoginItemsTest, FailuresAreReportedAsLoginItemErrors)
{
    // The autostart folder's place is taken by a file.
    std::ofstream(folder.path() / "autostart") << "not a folder";
    XdgAutostartLoginItems items(entry, "/usr/bin/quarn");
    EXPECT_THROW(items.registerApp(), LoginItemError);
    // Unlike a missing entry, a path that leads through a plain file makes unregistering fail.
    EXPECT_THROW(items.unregisterApp(), LoginItemError);
}

}  // namespace
}  // namespace quarn::linux_desktop
