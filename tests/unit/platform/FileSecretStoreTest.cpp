/*
 * Tests a secret store that keeps each item in a file of its own, from adding and finding to file
 * modes, leftovers, odd names and the standard folder. The tests ask itemPath for the file that
 * add writes, then look at the disk directly or through a second store over the same folder. One
 * test goes through QuarnIdentity to see how a failed add reaches the connection log and the
 * caller.
 */
#include "platform/linux/FileSecretStore.hpp"
#include "model/ConnectionLogLines.hpp"
#include "support/ConnectionLogRecorder.hpp"
#include "support/PrivateMounts.hpp"
#include "support/TemporaryFolder.hpp"
#include "transport/link/QuarnIdentity.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace quarn {
namespace {

using linux_desktop::FileSecretStore;
using AddStatus = SecretStore::AddStatus;

// Keeps the permission bits and drops the file type, so a regular file of mode 0100600 gives 0600.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info;
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(FileSecretStore, AddsOncePrivatelyAndFindsWhatItAdded)
{
    testing::TemporaryFolder temporary;
    auto folder = temporary.path() / "data" / "jp.kalveno.quarn" / "secrets";
    FileSecretStore store(folder);
    // The folder doesn't exist yet: looking for an item there is a plain miss, and the first add
    // has to create the folder with its parents.
    EXPECT_EQ(store.find("jp.kalveno.quarn.identity", "signing-key"), std::nullopt);
    Bytes secret(32, 0xab);
    EXPECT_EQ(store.add("jp.kalveno.quarn.identity", "signing-key", secret).status, AddStatus::success);
    // Tries other bytes under the same name. The add must be refused and the first secret kept, as
    // the next line shows; overwriting it would lose the key.
    EXPECT_EQ(store.add("jp.kalveno.quarn.identity", "signing-key", Bytes(32, 0)).status, AddStatus::duplicate);
    EXPECT_EQ(store.find("jp.kalveno.quarn.identity", "signing-key"), secret);
    EXPECT_EQ(FileSecretStore(folder).find("jp.kalveno.quarn.identity", "signing-key"), secret);

    // Both modes shut out group and others: the folder can be entered, and the item read, by its
    // owner alone.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(store.itemPath("jp.kalveno.quarn.identity", "signing-key")), 0600u);
    // Nothing but the item is left behind (no temporary files).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(FileSecretStore, ASecretLeftHalfAddedByAKilledRunIsRemovedWhenItIsAddedAgain)
{
    testing::TemporaryFolder temporary;
    auto folder = temporary.path() / "secrets";
    FileSecretStore store(folder);
    // Adding another item first creates the folder, which the stream below can't do when it places
    // the leftover file.
    ASSERT_EQ(store.add("other", "item", Bytes{1}).status, AddStatus::success);
    const auto item = store.itemPath("jp.kalveno.quarn.identity", "signing-key");
    // What a writer killed between writing and linking leaves (no one holds its lock any more).
    const auto left = item.string() + ".tmp-a1B2c3";
    std::ofstream(left) << "half a secret";

    EXPECT_EQ(store.add("jp.kalveno.quarn.identity", "signing-key", Bytes(32, 0xab)).status, AddStatus::success);
    EXPECT_FALSE(std::filesystem::exists(left));
    // The unrelated item and the new key; the leftover no longer counts.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
}

// A key that cannot be stored is told, with where and why, in the connection log and to the
// caller; the run goes on with it.
TEST(FileSecretStore, AKeyThatCannotBeStoredIsToldWithWhereAndWhy)
{
    if (!testing::rerunWithPrivateMounts()) return;
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* why;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a full folder", testing::fill, "No space left on device"},
             {"a read-only folder", testing::remountReadOnly, "Read-only file system"},
         }) {
        testing::TemporaryFolder temporary;
        const std::filesystem::path data = temporary.path() / "data";
        std::filesystem::create_directories(data);
        testing::mountTmpfs(data, 64 * 1024, false);
        // Done before the store exists, so its "secrets" folder isn't there either and the add
        // fails on the spoiled file system.
        c.spoil(data);
        FileSecretStore store(data / "secrets");
        testing::ConnectionLogRecorder log;
        std::vector<std::pair<std::string, std::string>> told;
        // Finds no key, makes one and tries to save it. The identity it returns is ignored, since
        // the reports are what is checked.
        QuarnIdentity::loadOrCreate(
            &store, log, [&told](const std::string& where, const std::string& why) { told.emplace_back(where, why); });
        // Worked out from the same service and account names the identity is saved under, so the
        // reported path must match in full.
        const std::string where = store.itemPath(QuarnIdentity::kService, QuarnIdentity::kAccount).string();
        EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{where, c.why}})) << c.what;
        EXPECT_EQ(log.take(), std::vector<std::string>{ConnectionLogLines::keyNotSaved(where, c.why)}) << c.what;
        // Each round has its own mount, which must be gone before the temporary folder under it is
        // deleted at the end of the round.
        ASSERT_EQ(::umount(data.c_str()), 0) << c.what;
    }
}

TEST(FileSecretStore, NamesCannotLeaveTheFolder)
{
    testing::TemporaryFolder temporary;
    FileSecretStore store(temporary.path() / "secrets");
    // Appended to the folder as they stand, "../escape" would climb out of it and "/etc/passwd"
    // would replace it altogether, as joining paths does with an absolute one.
    for (const char* hostile : {"../escape", "/etc/passwd", "..", "a/b"}) {
        auto path = store.itemPath(hostile, hostile);
        EXPECT_EQ(path.parent_path(), temporary.path() / "secrets") << hostile;
        EXPECT_EQ(store.add(hostile, "x", Bytes{1}).status, AddStatus::success) << hostile;
    }
    // Joined with a bare "@", both pairs would read a@b@c and share one file, so the separator
    // inside a name has to be told apart.
    EXPECT_NE(store.itemPath("a@b", "c"), store.itemPath("a", "b@c"));
}

TEST(FileSecretStore, StandardFolderFollowsXdgDataHome)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied, because the text getenv points to may change or go away with the setenv below.
    std::string restore = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/tmp/quarn-data", 1);
    EXPECT_EQ(FileSecretStore::standardFolder(), std::filesystem::path("/tmp/quarn-data/jp.kalveno.quarn/secrets"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // A relative value is passed over for a fallback that depends on the user's home, so only its
    // last part and its being absolute are checked.
    EXPECT_EQ(FileSecretStore::standardFolder().filename(), "secrets");
    EXPECT_TRUE(FileSecretStore::standardFolder().is_absolute());
    // Puts the old value back, or removes the variable if there was none, so later tests in this
    // process see the environment as it was.
    if (saved) ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace quarn
