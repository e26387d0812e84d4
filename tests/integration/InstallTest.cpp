// `cmake --install` into a prefix of the test's own: the program, its desktop entry (valid by
// desktop-file-validate, naming the installed program and icon), its icon in the hicolor theme
// and its manual page; the program stripped, the simulators left in the build folder. `cpack -G
// DEB` makes a package that lintian finds nothing wrong with, naming its home page and the fonts
// the Japanese window needs.
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quarn {
namespace {

// Real seconds allowed to each child process on its own, so a test that runs several may take a
// multiple of this.
constexpr double kLimitSeconds = 120;
constexpr const char* kDesktopFileValidate = "/usr/bin/desktop-file-validate";
constexpr const char* kLintian = "/usr/bin/lintian";
constexpr const char* kReadElf = "/usr/bin/readelf";
constexpr const char* kDpkgDeb = "/usr/bin/dpkg-deb";

// The whole file as text. A file that can't be opened gives an empty string and no error, so a
// caller checks that the file exists first.
std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Install, PutsTheProgramItsDesktopEntryAndItsIconUnderThePrefix)
{
    testing::TemporaryFolder prefix;
    testing::ChildProcess install(QUARN_CMAKE,
                                  {"--install", QUARN_BUILD_FOLDER, "--prefix", prefix.path().string(), "--strip"}, {},
                                  {.captureOutput = true});
    // Fatal on failure, since every later check reads what this command put under the prefix.
    ASSERT_EQ(install.waitForExit(kLimitSeconds), 0) << install.output();

    const std::filesystem::path program = prefix.path() / "bin" / "quarn";
    ASSERT_TRUE(std::filesystem::exists(program)) << install.output();
    testing::ChildProcess version(program.string(), {"--version"}, {}, {.captureOutput = true});
    EXPECT_EQ(version.waitForExit(kLimitSeconds), 0);
    // The whole output is compared, so an extra line fails the test as much as a wrong version
    // does.
    EXPECT_EQ(version.output(), std::string("quarn ") + QUARN_VERSION + "\n");
    testing::ChildProcess sections(kReadElf, {"--section-headers", "--wide", program.string()}, {},
                                   {.captureOutput = true});
    ASSERT_EQ(sections.waitForExit(kLimitSeconds), 0) << sections.output();
    EXPECT_EQ(sections.output().find(".debug_info"), std::string::npos) << "installed with debugging symbols";
    // Stripping takes away .symtab but leaves .dynsym, which the dynamic linker needs. That name
    // doesn't contain the text searched for, so a stripped program passes.
    EXPECT_EQ(sections.output().find(".symtab"), std::string::npos) << "installed with its symbol table";

    const std::filesystem::path entry = prefix.path() / "share" / "applications" / "jp.kalveno.quarn.desktop";
    ASSERT_TRUE(std::filesystem::exists(entry)) << install.output();
    testing::ChildProcess validate(kDesktopFileValidate, {entry.string()}, {}, {.captureOutput = true});
    EXPECT_EQ(validate.waitForExit(kLimitSeconds), 0) << validate.output();
    // The validator ends with status 0 when it has only hints or warnings to give, so the status
    // alone would let them pass.
    EXPECT_EQ(validate.output(), "") << "hints and warnings count too";
    const std::string text = contentOf(entry);
    // The newlines on both sides pin the whole line: "TryExec=quarn" or "Exec=quarn --option"
    // doesn't match. The search for Name[ja] below leaves the end open, so only the key has to be
    // there.
    EXPECT_NE(text.find("\nExec=quarn\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=jp.kalveno.quarn\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=KALVENO Quarn\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName[ja]="), std::string::npos) << text;

    for (const char* size : {"16x16", "32x32", "48x48", "256x256"}) {
        EXPECT_TRUE(std::filesystem::exists(prefix.path() / "share/icons/hicolor" / size / "apps/jp.kalveno.quarn.png"))
            << size;
    }
    EXPECT_TRUE(std::filesystem::exists(prefix.path() / "share/man/man1/quarn.1.gz"));
    // Desktops use this key to tie a running window to its entry, by comparing it with the
    // window's WM_CLASS.
    EXPECT_NE(text.find("\nStartupWMClass=quarn\n"), std::string::npos) << text;
    for (const char* simulator : {"phone-sim", "dongle-sim", "usbmux-sim", "app-icon"}) {
        EXPECT_FALSE(std::filesystem::exists(prefix.path() / "bin" / simulator)) << simulator;
    }
}

TEST(Package, IsADebianPackageLintianFindsNothingWrongWith)
{
    testing::TemporaryFolder output;
    // Takes the cpack that sits beside the cmake in use: /usr/bin/cmake gives /usr/bin/cpack.
    const std::string cpack = (std::filesystem::path(QUARN_CMAKE).parent_path() / "cpack").string();
    testing::ChildProcess pack(cpack,
                               {"-G", "DEB", "-B", output.path().string(), "--config",
                                (std::filesystem::path(QUARN_BUILD_FOLDER) / "CPackConfig.cmake").string()},
                               {}, {.captureOutput = true});
    ASSERT_EQ(pack.waitForExit(kLimitSeconds), 0) << pack.output();
    std::filesystem::path package;
    // The package's file name is found, not composed, so a change of version or architecture needs
    // no change here. Subfolders aren't searched, and with several packages the last one visited
    // would be used.
    for (const auto& entry : std::filesystem::directory_iterator(output.path())) {
        if (entry.path().extension() == ".deb") package = entry.path();
    }
    ASSERT_FALSE(package.empty()) << pack.output();
    // Two fields are asked for at once, which makes dpkg-deb print each with its name in front.
    // Asked for one field it prints the bare value, and the search for "Homepage: " below would
    // fail.
    testing::ChildProcess fields(kDpkgDeb, {"--field", package.string(), "Homepage", "Recommends"}, {},
                                 {.captureOutput = true});
    ASSERT_EQ(fields.waitForExit(kLimitSeconds), 0) << fields.output();
    EXPECT_NE(fields.output().find("Homepage: https://"), std::string::npos) << fields.output();
    EXPECT_NE(fields.output().find("fonts-noto-cjk"), std::string::npos) << fields.output();

    testing::ChildProcess lintian(kLintian, {"--fail-on", "error,warning", package.string()}, {},
                                  {.captureOutput = true});
    const std::optional<int> status = lintian.waitForExit(kLimitSeconds);
    // The status is optional, and an empty one is unequal to 0, so a run without an exit status
    // fails here too.
    EXPECT_EQ(status, 0) << lintian.output();
    // Every tag it shows counts (lintian also warns that it runs as root, which is not a tag).
    EXPECT_EQ(lintian.output().find("quarn:"), std::string::npos) << lintian.output();
}

}  // namespace
}  // namespace quarn
