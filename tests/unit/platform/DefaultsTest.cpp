/*
 * Checks the settings stores behind the Defaults interface. The parameterised tests hold the
 * memory store and the JSON file store to one contract; the others look at what JsonFileDefaults
 * does with its file when that is damaged, unwritable, shared between threads or holds entries it
 * doesn't know. Their usual path is to write through one store, flush or destroy it, and then open
 * a second store over the same path, so that the value read must have come from the file and not
 * from memory. The flush matters wherever the first store is still alive, as the file is written
 * on another thread.
 */
#include "base/Base64.hpp"
#include "model/PairedPhone.hpp"
#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/sim/MemoryDefaults.hpp"
#include "support/PrivateMounts.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn {
namespace {

using linux_desktop::JsonFileDefaults;

// Every backend must keep the same contract; each test runs on both.
class DefaultsContract : public ::testing::TestWithParam<std::string> {
protected:
    // JSON stores made within one test share a path, so a second call reopens the first one's
    // file. The parent folder isn't created here; the store has to do that itself.
    std::unique_ptr<Defaults> make()
    {
        if (GetParam() == "memory") return std::make_unique<sim::MemoryDefaults>();
        return std::make_unique<JsonFileDefaults>(folder.path() / "jp.kalveno.quarn" / "defaults.json");
    }
    // As a fixture member it outlives the stores a test body holds, so the folder is still there
    // when their destructors write.
    testing::TemporaryFolder folder;
};

// Boolean and number readers can't tell a missing key from a stored false or 0; string, data and
// object can, as they answer nullopt.
TEST_P(DefaultsContract, MissingKeysGiveTheStoresOwnAnswers)
{
    auto d = make();
    EXPECT_FALSE(d->boolean("nothing"));
    EXPECT_EQ(d->integer("nothing"), 0);
    EXPECT_EQ(d->doubleValue("nothing"), 0.0);
    EXPECT_EQ(d->string("nothing"), std::nullopt);
    EXPECT_EQ(d->data("nothing"), std::nullopt);
    EXPECT_EQ(d->object("nothing"), std::nullopt);
}

TEST_P(DefaultsContract, EveryValueReadsBackWithItsType)
{
    auto d = make();
    d->set("b", true);
    d->set("i", std::int64_t{-7});
    // Stored unsigned and expected back unsigned, next to a signed -7, so a file format that folds
    // both into one integer type has to restore the difference.
    d->set("u", std::uint64_t{0x1C0000});
    d->set("f", 0.5);
    d->set("s", std::string("right"));
    d->set("data", Bytes{0, 1, 2, 255});
    EXPECT_EQ(d->object("b"), DefaultsValue{true});
    EXPECT_EQ(d->object("i"), DefaultsValue{std::int64_t{-7}});
    EXPECT_EQ(d->object("u"), DefaultsValue{std::uint64_t{0x1C0000}});
    EXPECT_EQ(d->object("f"), DefaultsValue{0.5});
    EXPECT_EQ(d->object("s"), DefaultsValue{std::string("right")});
    EXPECT_EQ(d->data("data"), (Bytes{0, 1, 2, 255}));
    d->remove("s");
    EXPECT_EQ(d->string("s"), std::nullopt);
}

TEST_P(DefaultsContract, RegisteredDefaultsAnswerOnlyWhereNothingIsStoredAndAreNeverStored)
{
    auto d = make();
    // Stored before the defaults are registered, to show that registering 60 doesn't replace the
    // 80. Removing the stored value then uncovers the 60.
    d->set("edgePush", 80.0);
    d->registerDefaults({{"edgePush", 60.0}, {"edgeSwitch", true}});
    EXPECT_EQ(d->doubleValue("edgePush"), 80.0);
    EXPECT_TRUE(d->boolean("edgeSwitch"));
    d->remove("edgePush");
    EXPECT_EQ(d->doubleValue("edgePush"), 60.0);

    auto fresh = make();  // a new store over the same backing sees only what was stored
    EXPECT_FALSE(fresh->boolean("edgeSwitch"));
}

TEST_P(DefaultsContract, TypedReadersConvertLikeTheOriginalStore)
{
    auto d = make();
    d->set("text-yes", std::string("YES"));
    d->set("text-number", std::string("12"));
    d->set("double", 2.9);
    d->set("integer", std::int64_t{3});
    EXPECT_TRUE(d->boolean("text-yes"));
    EXPECT_EQ(d->integer("text-number"), 12);
    // The fraction is cut off, not rounded: 2.9 reads as 2.
    EXPECT_EQ(d->integer("double"), 2);
    EXPECT_EQ(d->doubleValue("integer"), 3.0);
    EXPECT_EQ(d->string("integer"), "3");
    // Text is not handed out as bytes, although the number and boolean readers do convert it.
    EXPECT_EQ(d->data("text-yes"), std::nullopt);
}

// These strings are what make() compares with: "memory" picks the memory store and anything else
// the JSON store, so a new backend needs a branch there as well as a name here.
INSTANTIATE_TEST_SUITE_P(Backends, DefaultsContract, ::testing::Values("memory", "json-file"));

TEST(JsonFileDefaults, ValuesSurviveANewStoreOverTheSameFile)
{
    testing::TemporaryFolder folder;
    // The "domain" folder doesn't exist yet; the store has to create it before its first write.
    auto path = folder.path() / "domain" / "defaults.json";
    {
        // Nothing calls flush here. The end of this block destroys the store, and its destructor
        // must have finished the write before the next store reads the file.
        JsonFileDefaults d(path);
        d.set("hotkeyModifiers", std::uint64_t{0x1C0000});
        d.set("pairedPhones", Bytes{'[', ']'});
    }
    JsonFileDefaults again(path);
    EXPECT_EQ(again.object("hotkeyModifiers"), DefaultsValue{std::uint64_t{0x1C0000}});
    EXPECT_EQ(again.data("pairedPhones"), (Bytes{'[', ']'}));
    // The temporary file of the atomic write never stays behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(JsonFileDefaults, CorruptFileIsMovedAsideNotOverwrittenAndTheStoreStartsEmpty)
{
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    // Valid JSON up to a cut in the middle of a string, as a write that broke off would leave it.
    const std::string garbage = "{\"edge\": {\"type\": \"string\", \"value\": \"le";
    std::ofstream(path) << garbage;

    JsonFileDefaults d(path);
    EXPECT_EQ(d.string("edge"), std::nullopt);
    d.set("edge", std::string("left"));
    d.flush();

    bool foundAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) {
            std::ifstream in(entry.path());
            std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(kept, garbage);
            // The store also reports the new path itself, so a caller needn't search the folder
            // for it.
            EXPECT_EQ(d.movedAsideTo(), entry.path());
            foundAside = true;
        }
    }
    EXPECT_TRUE(foundAside);
    JsonFileDefaults again(path);
    EXPECT_EQ(again.string("edge"), "left");
    // The second store found a good file, so it has nothing to report.
    EXPECT_EQ(again.movedAsideTo(), std::nullopt);
}

TEST(JsonFileDefaults, UnreadableFileIsMovedAsideNotOverwritten)
{
    // A folder where the file should be cannot be read as a file by anyone, the superuser included.
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    std::filesystem::create_directories(path);
    // Looked for again below, to show that the folder was moved with its contents and not emptied
    // or recreated.
    std::ofstream(path / "inside") << "kept";

    JsonFileDefaults d(path);
    EXPECT_EQ(d.object("edge"), std::nullopt);
    d.set("edge", std::string("top"));
    d.flush();

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) aside.push_back(entry.path());
    }
    // Stops the test here if the count is wrong, because aside[0] is read next.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(aside[0] / "inside"));
    EXPECT_EQ(JsonFileDefaults(path).string("edge"), "top");
}

// Settings that cannot be saved stay in memory for the run, and the user hears once for each
// cause where and why: a full folder, a read-only one.
TEST(JsonFileDefaults, SettingsThatCannotBeSavedAreToldOncePerCauseAndKeptInMemory)
{
    // The body mounts and remounts a file system, so it goes on only where this helper answers
    // true.
    if (!testing::rerunWithPrivateMounts()) return;
    testing::TemporaryFolder folder;
    const std::filesystem::path config = folder.path() / "config";
    std::filesystem::create_directories(config);
    testing::mountTmpfs(config, 64 * 1024, false);
    const std::filesystem::path path = config / "defaults.json";
    std::mutex toldMutex;
    std::vector<std::pair<std::filesystem::path, std::string>> told;
    // Hands over the messages and empties the list, so each check sees only what was told since
    // the one before. The lock is needed because the callback may run on the store's writing
    // thread.
    auto taken = [&] {
        std::lock_guard lock(toldMutex);
        return std::exchange(told, {});
    };
    JsonFileDefaults d(path, nullptr, [&](const std::filesystem::path& file, const std::string& why) {
        std::lock_guard lock(toldMutex);
        told.emplace_back(file, why);
    });
    using Told = std::vector<std::pair<std::filesystem::path, std::string>>;

    testing::fill(config);
    d.set("pairedPhones", Bytes(200, 'p'));
    d.flush();
    EXPECT_EQ(taken(), (Told{{path, "No space left on device"}}));
    // A second failed save for the same reason: the callback must stay silent this time.
    d.set("edge", std::string("top"));
    d.flush();
    EXPECT_EQ(taken(), Told{});
    EXPECT_EQ(d.data("pairedPhones"), Bytes(200, 'p'));
    // The failed saves must not leave an empty or partial settings file either.
    EXPECT_FALSE(std::filesystem::exists(path));

    // With space free again, setting the edge saves the whole store, so the paired phones that
    // failed to reach the file earlier arrive with it.
    std::filesystem::remove(config / "filler");
    d.set("edge", std::string("left"));
    d.flush();
    EXPECT_EQ(JsonFileDefaults(path).data("pairedPhones"), Bytes(200, 'p'));

    // A new cause after a save that worked, so the user is told again, once.
    testing::remountReadOnly(config);
    d.set("edge", std::string("bottom"));
    d.flush();
    EXPECT_EQ(taken(), (Told{{path, "Read-only file system"}}));
    EXPECT_EQ(d.string("edge"), "bottom");
    // The running store answers "bottom" from memory while the file still holds the last value
    // saved, "left".
    EXPECT_EQ(JsonFileDefaults(path).string("edge"), "left");
    // Unmounted before the temporary folder is deleted at the end of the scope, since a directory
    // that is still a mount point can't be removed.
    ASSERT_EQ(::umount(config.c_str()), 0);
}

// An array nested `depth` deep around 0.
nlohmann::json nestedArray(std::size_t depth)
{
    // Wraps from the inside out: depth 0 is plain 0, depth 2 is [[0]].
    nlohmann::json value = 0;
    for (std::size_t i = 0; i < depth; ++i) value = nlohmann::json::array({std::move(value)});
    return value;
}

// Looks at the folder itself, not below it. Directory order is unspecified, so check the size
// before relying on an index.
std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
}

// A store holding only the edge, plus a string entry that makes the file `size` bytes long.
std::string storeOfSize(std::size_t size)
{
    nlohmann::json store = {{"edge", {{"type", "string"}, {"value", "left"}}},
                            {"padding", {{"type", "string"}, {"value", ""}}}};
    // Measures the store with empty padding, then adds one 'a' for each missing byte; 'a' needs no
    // escape in JSON, so it takes exactly one byte. The size must be no smaller than the bare
    // store, as the subtraction is unsigned.
    std::size_t bare = store.dump().size();
    store["padding"]["value"] = std::string(size - bare, 'a');
    return store.dump();
}

// A store whose paired list holds `count` phones.
std::string storeWithPhones(std::size_t count)
{
    std::vector<PairedPhone> phones;
    for (std::size_t i = 0; i < count; ++i) {
        // The 32 bytes repeat the index modulo 256, so phones 3 and 259 share them and differ by
        // name and date.
        phones.push_back(PairedPhone{Bytes(32, static_cast<std::uint8_t>(i)), "Phone " + std::to_string(i),
                                     "iPhone16,1", Date{static_cast<double>(i)}});
    }
    // Built in the form the store itself uses for bytes, a "data" entry with Base64 text, so that
    // it is the amount and not the form that gets the file refused.
    const std::string data = Base64::encode(PairedPhone::encodeList(phones));
    return nlohmann::json{{"pairedPhones", {{"type", "data"}, {"value", data}}}}.dump();
}

// Whatever lies where the settings file should be, the store starts (no crash, no hang, bounded
// memory) with nothing stored; a file it could not take as a store is moved aside as it was, and
// the store then writes a fresh file of its own there.
TEST(JsonFileDefaults, BadFilesEndInDefaultsAndAreMovedAsideUnchanged)
{
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        // Whether the store is expected to move something aside; false where nothing lies at the
        // path itself.
        bool setAside;
    };
    // The returned function keeps its own copy of the text, because it is called from the loop
    // after the strings built in the table are gone.
    auto writeText = [](const std::string& text) {
        return [text](const std::filesystem::path& path) { std::ofstream(path, std::ios::binary) << text; };
    };
    // Depth counts the store's own object: kMaxDepth arrays inside it make one level too many,
    // while the test of unknown entries nests kMaxDepth - 1 and is accepted. The size case
    // likewise goes one byte past its bound.
    const Case cases[] = {
        {"nested 100,000 deep", writeText("{\"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}"),
         true},
        {"nested one level too deep",
         writeText(nlohmann::json{{"x", nestedArray(linux_desktop::DefaultsDocument::kMaxDepth)}}.dump()), true},
        {"a link to a device",
         [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); }, true},
        {"a FIFO nobody writes", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         true},
        {"a store one byte over the bound", writeText(storeOfSize(JsonFileDefaults::kMaxFileBytes + 1)), true},
        {"100,000 paired phones", writeText(storeWithPhones(100'000)), true},
        {"only temporary files of killed writers",
         [](const std::filesystem::path& path) {
             // Six characters after ".tmp-" and no lock held on the file mark a leftover that may
             // be removed.
             for (const char* suffix : {".tmp-a1B2c3", ".tmp-XXXXXX"}) std::ofstream(path.string() + suffix) << "{";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TemporaryFolder folder;
        auto path = folder.path() / "defaults.json";
        c.make(path);
        // Doesn't follow links, so the link to the device is seen as a link. Type and size are
        // taken before the store opens, as the file is moved after that.
        const auto status = std::filesystem::symlink_status(path);
        const bool regular = status.type() == std::filesystem::file_type::regular;
        // Asked for regular files alone: file_size throws when nothing is there, as in the last
        // case.
        const std::uintmax_t size = regular ? std::filesystem::file_size(path) : 0;

        // Must return even for the FIFO, where an ordinary blocking open for reading would wait
        // for a writer that never comes, and for /dev/zero, which has no end.
        JsonFileDefaults d(path);
        EXPECT_EQ(d.object("edge"), std::nullopt);
        EXPECT_TRUE(filesStartingWith(folder.path(), "defaults.json.tmp-").empty());
        auto aside = filesStartingWith(folder.path(), "defaults.json.corrupt-");
        ASSERT_EQ(aside.size(), c.setAside ? 1u : 0u);
        EXPECT_EQ(d.movedAsideTo(), c.setAside ? std::optional(aside[0]) : std::nullopt);
        if (c.setAside) {
            // The link or FIFO itself must have been moved, not a copy of what it leads to.
            EXPECT_EQ(std::filesystem::symlink_status(aside[0]).type(), status.type());
            if (regular) {
                EXPECT_EQ(std::filesystem::file_size(aside[0]), size);
            }
        }

        d.set("edge", std::string("top"));
        d.flush();
        // Checked without following links, so a write that went through the old link would fail
        // here.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_EQ(JsonFileDefaults(path).string("edge"), "top");
    }
}

// The capture queue reads while the main thread writes, and the file is written on a third.
TEST(JsonFileDefaults, WritesFromSeveralThreadsAllReachTheFile)
{
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    {
        JsonFileDefaults d(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Each thread has a key of its own, so the value it reads back must be the one it just
            // set, whatever the other three do meanwhile.
            threads.emplace_back([&d, t] {
                const std::string key = "key" + std::to_string(t);
                for (std::int64_t i = 1; i <= 500; ++i) {
                    d.set(key, i);
                    if (d.integer(key) != i) ADD_FAILURE() << key;
                }
            });
        }
        // All threads must be done before the block ends and destroys the store they refer to.
        // That destruction, with no flush, has to bring the final 500 of every key to the file.
        for (auto& thread : threads) thread.join();
    }
    JsonFileDefaults again(path);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(again.integer("key" + std::to_string(t)), 500) << t;
}

TEST(JsonFileDefaults, TemporaryFilesBeingWrittenOrNotOursStay)
{
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    // Another writer holds its temporary file locked while it writes.
    const auto writing = folder.path() / "defaults.json.tmp-Zz9Zz9";
    std::ofstream(writing) << "{";
    // A flock belongs to the open file, not to the process, so the store meets this lock when it
    // opens the file itself, even though both run in one process.
    int held = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Shares the prefix, but its ending isn't the six characters of a temporary file, so it has to
    // stay even without a lock.
    const auto notOurs = folder.path() / "defaults.json.tmp-kept-by-hand";
    std::ofstream(notOurs) << "{";

    // Built while the lock is still held; closing the descriptor first would make the file look
    // abandoned.
    JsonFileDefaults d(path);
    ::close(held);
    EXPECT_TRUE(std::filesystem::exists(writing));
    EXPECT_TRUE(std::filesystem::exists(notOurs));
}

TEST(JsonFileDefaults, EntriesOfUnknownFormReadAsMissingAndAreWrittenBackUnchanged)
{
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    // Different ways to be unknown: a known type whose value isn't Base64, a bare number without
    // type and value, and types the store doesn't have, one with an extra field. The last two
    // entries are there to be replaced and removed.
    const nlohmann::json unknown = {
        {"badData", {{"type", "data"}, {"value", "**"}}},
        {"bare", 5},
        {"newer", {{"type", "date"}, {"value", "2026-12-17T08:00:00Z"}, {"zone", "JST"}}},
        // As deep as a store may nest, inside the store's own object.
        {"nested", nestedArray(linux_desktop::DefaultsDocument::kMaxDepth - 1)},
        {"replaced", {{"type", "url"}, {"value", "file:///"}}},
        {"removed", {{"type", "url"}, {"value", "file:///"}}},
    };
    nlohmann::json file = unknown;
    file["a"] = {{"type", "bool"}, {"value", true}};
    std::ofstream(path) << file.dump();

    JsonFileDefaults d(path);
    EXPECT_TRUE(d.boolean("a"));
    for (const auto& [key, entry] : unknown.items()) EXPECT_EQ(d.object(key), std::nullopt) << key;

    // Changing a known entry makes the store write the whole file again, which is when unknown
    // entries could get lost.
    d.set("a", false);
    d.set("replaced", std::string("now a string"));
    d.remove("removed");
    d.flush();

    std::ifstream in(path);
    // Parsed directly, because the store would report the unknown entries as missing and hide
    // whether they were kept.
    nlohmann::json written = nlohmann::json::parse(in);
    for (const char* key : {"badData", "bare", "newer", "nested"}) EXPECT_EQ(written[key], unknown[key]) << key;
    EXPECT_FALSE(written.contains("removed"));
    // Written without indentation per level: about the size it was read at.
    EXPECT_LT(std::filesystem::file_size(path), 2 * file.dump().size());
    JsonFileDefaults again(path);
    EXPECT_EQ(again.object("a"), DefaultsValue{false});
    EXPECT_EQ(again.string("replaced"), "now a string");
}

TEST(JsonFileDefaults, IllFormedTextIsStoredRepairedAndLaterWritesStillLand)
{
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    JsonFileDefaults d(path);
    // Neither byte is valid UTF-8 here: 0xff never is, and 0xc3 starts a sequence that doesn't go
    // on. Each becomes one U+FFFD, hence two in the expected text.
    const std::string badText = "iPhone\xff\xc3";
    EXPECT_NO_THROW(d.set("phoneModel", badText));
    EXPECT_NO_THROW(d.set("key\xfe", std::string("x")));
    // Already repaired in memory, before the file is read again, so a run sees the same text as
    // the next one.
    EXPECT_EQ(d.string("phoneModel"), "iPhone\uFFFD\uFFFD");

    // All entries go into one file, so a text that couldn't be written as JSON would block this
    // later, well-formed one too.
    d.set("edge", std::string("left"));
    d.flush();
    JsonFileDefaults again(path);
    EXPECT_EQ(again.string("phoneModel"), "iPhone\uFFFD\uFFFD");
    EXPECT_EQ(again.string("edge"), "left");
}

TEST(JsonFileDefaults, StandardPathFollowsXdgConfigHome)
{
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    // Only the path is worked out here; the test needs no such folder to exist.
    EXPECT_EQ(JsonFileDefaults::standardPath("jp.kalveno.quarn"),
              std::filesystem::path("/tmp/xdg-test/jp.kalveno.quarn/defaults.json"));
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quarn
