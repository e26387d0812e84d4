#include "platform/linux/XdgFolders.hpp"

#include "support/LocalSockets.hpp"
#include "support/NobodyProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace quarn::linux_desktop {
namespace {

// Sets an environment variable (none: unsets it) for the scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }

private:
    void set(const std::optional<std::string>& value)
    {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A relative folder would put the connection log under whatever folder the program was started in.
TEST(XdgFolders, StateHomeIsAnAbsoluteFolderOrNone)
{
    struct Case {
        std::optional<std::string> xdgStateHome;
        std::optional<std::string> home;
        std::optional<std::string> expected;
    };
    for (const Case& c :
         {Case{"/xdg/state", "/home/aki", "/xdg/state"}, Case{std::nullopt, "/home/aki", "/home/aki/.local/state"},
          Case{"", "/home/aki", "/home/aki/.local/state"},
          Case{"relative/state", "/home/aki", "/home/aki/.local/state"},
          Case{std::nullopt, "relative/home", std::nullopt}, Case{std::nullopt, std::nullopt, std::nullopt}}) {
        ScopedVariable state("XDG_STATE_HOME", c.xdgStateHome);
        ScopedVariable home("HOME", c.home);
        std::optional<std::filesystem::path> found = XdgFolders::stateHome();
        EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, c.expected)
            << c.xdgStateHome.value_or("(unset)") << ", " << c.home.value_or("(unset)");
    }
}

using Refused = std::vector<std::pair<std::filesystem::path, FolderFault>>;

// A folder every user may write in, as the temporary folder is.
class SharedFolder : public testing::TemporaryFolder {
public:
    SharedFolder() { std::filesystem::permissions(path(), static_cast<std::filesystem::perms>(01777)); }
};

void makeFolder(const std::filesystem::path& folder, mode_t mode)
{
    ASSERT_EQ(::mkdir(folder.c_str(), mode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}

// Without a runtime folder from the session, the sockets go to a folder of the user's own in
// the shared temporary folder. Another user may have put something at its name first: only a
// folder of the user's own that nobody else may enter is used; anything else is told with why.
TEST(XdgFolders, WithoutTheSessionsRuntimeFolderOneOfTheUsersOwnIsMadeAndChecked)
{
    struct Case {
        std::string standing;
        std::function<void(const std::filesystem::path& place)> put;
        std::optional<FolderFault> fault;
    };
    const std::vector<Case> cases = {
        {"nothing: it is made", [](const std::filesystem::path&) {}, std::nullopt},
        {"a folder of the user's own", [](const std::filesystem::path& place) { makeFolder(place, 0700); },
         std::nullopt},
        {"a folder others may enter", [](const std::filesystem::path& place) { makeFolder(place, 0755); },
         FolderFault::openToOthers},
        {"a folder of another user",
         [](const std::filesystem::path& place) {
             makeFolder(place, 0700);
             ASSERT_EQ(::chown(place.c_str(), testing::nobody().uid, testing::nobody().gid), 0);
         },
         FolderFault::otherOwner},
        {"a link to a folder of the user's own",
         [](const std::filesystem::path& place) {
             makeFolder(place.string() + "-real", 0700);
             std::filesystem::create_directory_symlink(place.string() + "-real", place);
         },
         FolderFault::link},
        {"a file", [](const std::filesystem::path& place) { std::ofstream(place) << "x"; }, FolderFault::notFolder},
        {"a socket", [](const std::filesystem::path& place) { ASSERT_TRUE(testing::listenLocally(place)); },
         FolderFault::notFolder},
    };
    for (const Case& c : cases) {
        SharedFolder shared;
        const std::filesystem::path place = shared.path() / "app-7";
        c.put(place);
        ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
        ScopedVariable temporary("TMPDIR", shared.path().string());
        const XdgFolders::RuntimeFolder found = XdgFolders::runtimeFolder("app-7");
        if (c.fault) {
            EXPECT_EQ(found.folder, std::nullopt) << c.standing;
            EXPECT_EQ(found.refused, (Refused{{place, *c.fault}})) << c.standing;
            continue;
        }
        EXPECT_EQ(found.folder, place) << c.standing;
        EXPECT_EQ(found.refused, Refused{}) << c.standing;
        struct stat made {};
        ASSERT_EQ(::lstat(place.c_str(), &made), 0);
        EXPECT_TRUE(S_ISDIR(made.st_mode)) << c.standing;
        EXPECT_EQ(made.st_mode & 0777, 0700u) << c.standing;
        EXPECT_EQ(made.st_uid, ::geteuid()) << c.standing;
    }
}

// The session's runtime folder is used as it is when it is the user's own; one others may enter
// is passed over, with why, for the user's own folder in the temporary folder.
TEST(XdgFolders, TheSessionsRuntimeFolderIsUsedWhenItIsTheUsersOwn)
{
    SharedFolder shared;
    testing::TemporaryFolder session;
    ScopedVariable temporary("TMPDIR", shared.path().string());
    const std::filesystem::path fallback = shared.path() / "app-7";
    {
        ScopedVariable runtime("XDG_RUNTIME_DIR", session.path().string());
        const XdgFolders::RuntimeFolder found = XdgFolders::runtimeFolder("app-7");
        EXPECT_EQ(found.folder, session.path());
        EXPECT_EQ(found.refused, Refused{});
        EXPECT_FALSE(std::filesystem::exists(fallback));
    }
    {
        ScopedVariable runtime("XDG_RUNTIME_DIR", "relative/run");
        EXPECT_EQ(XdgFolders::runtimeFolder("app-7").folder, fallback);
    }
    ASSERT_EQ(::chmod(session.path().c_str(), 0755), 0);
    ScopedVariable runtime("XDG_RUNTIME_DIR", session.path().string());
    const XdgFolders::RuntimeFolder found = XdgFolders::runtimeFolder("app-7");
    EXPECT_EQ(found.folder, fallback);
    EXPECT_EQ(found.refused, (Refused{{session.path(), FolderFault::openToOthers}}));
}

}  // namespace
}  // namespace quarn::linux_desktop
