#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/sim/MemoryDefaults.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>

namespace quarn {
namespace {

using linux_desktop::JsonFileDefaults;

// Every backend must keep the same contract; each test runs on both.
class DefaultsContract : public ::testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<Defaults> make()
    {
        if (GetParam() == "memory") return std::make_unique<sim::MemoryDefaults>();
        return std::make_unique<JsonFileDefaults>(folder.path() / "jp.kalveno.quarn" / "defaults.json");
    }
    testing::TemporaryFolder folder;
};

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
    EXPECT_EQ(d->integer("double"), 2);
    EXPECT_EQ(d->doubleValue("integer"), 3.0);
    EXPECT_EQ(d->string("integer"), "3");
    EXPECT_EQ(d->data("text-yes"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Backends, DefaultsContract, ::testing::Values("memory", "json-file"));

TEST(JsonFileDefaults, ValuesSurviveANewStoreOverTheSameFile)
{
    testing::TemporaryFolder folder;
    auto path = folder.path() / "domain" / "defaults.json";
    {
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
    const std::string garbage = "{\"edge\": {\"type\": \"string\", \"value\": \"le";
    std::ofstream(path) << garbage;

    JsonFileDefaults d(path);
    EXPECT_EQ(d.string("edge"), std::nullopt);
    d.set("edge", std::string("left"));

    bool foundAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) {
            std::ifstream in(entry.path());
            std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(kept, garbage);
            foundAside = true;
        }
    }
    EXPECT_TRUE(foundAside);
    EXPECT_EQ(JsonFileDefaults(path).string("edge"), "left");
}

TEST(JsonFileDefaults, UnreadableFileIsMovedAsideNotOverwritten)
{
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    std::ofstream(path) << R"({"edge": {"type": "string", "value": "left"}})";
    std::filesystem::permissions(path, std::filesystem::perms::none);

    JsonFileDefaults d(path);
    d.set("edge", std::string("top"));

    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) ++aside;
    }
    EXPECT_EQ(aside, 1);
}

TEST(JsonFileDefaults, AnEntryOfUnknownFormIsSkippedAndTheOthersLoad)
{
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    std::ofstream(path) << R"({"a": {"type": "bool", "value": true}, "b": {"type": "data", "value": "**"},
                             "c": 5})";
    JsonFileDefaults d(path);
    EXPECT_TRUE(d.boolean("a"));
    EXPECT_EQ(d.object("b"), std::nullopt);
    EXPECT_EQ(d.object("c"), std::nullopt);
}

TEST(JsonFileDefaults, StandardPathFollowsXdgConfigHome)
{
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(JsonFileDefaults::standardPath("jp.kalveno.quarn"),
              std::filesystem::path("/tmp/xdg-test/jp.kalveno.quarn/defaults.json"));
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quarn
