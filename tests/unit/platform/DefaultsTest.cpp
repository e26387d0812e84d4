#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/sim/MemoryDefaults.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <vector>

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
            EXPECT_EQ(d.movedAside(), entry.path());
            foundAside = true;
        }
    }
    EXPECT_TRUE(foundAside);
    JsonFileDefaults again(path);
    EXPECT_EQ(again.string("edge"), "left");
    EXPECT_EQ(again.movedAside(), std::nullopt);
}

TEST(JsonFileDefaults, UnreadableFileIsMovedAsideNotOverwritten)
{
    // A folder where the file should be cannot be read as a file by anyone, the superuser included.
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    std::filesystem::create_directories(path);
    std::ofstream(path / "inside") << "kept";

    JsonFileDefaults d(path);
    EXPECT_EQ(d.object("edge"), std::nullopt);
    d.set("edge", std::string("top"));

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(aside[0] / "inside"));
    EXPECT_EQ(JsonFileDefaults(path).string("edge"), "top");
}

TEST(JsonFileDefaults, EntriesOfUnknownFormReadAsMissingAndAreWrittenBackUnchanged)
{
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    const nlohmann::json unknown = {
        {"badData", {{"type", "data"}, {"value", "**"}}},
        {"bare", 5},
        {"newer", {{"type", "date"}, {"value", "2026-12-17T08:00:00Z"}, {"zone", "JST"}}},
        {"replaced", {{"type", "url"}, {"value", "file:///"}}},
        {"removed", {{"type", "url"}, {"value", "file:///"}}},
    };
    nlohmann::json file = unknown;
    file["a"] = {{"type", "bool"}, {"value", true}};
    std::ofstream(path) << file.dump();

    JsonFileDefaults d(path);
    EXPECT_TRUE(d.boolean("a"));
    for (const auto& [key, entry] : unknown.items()) EXPECT_EQ(d.object(key), std::nullopt) << key;

    d.set("a", false);
    d.set("replaced", std::string("now a string"));
    d.remove("removed");

    std::ifstream in(path);
    nlohmann::json written = nlohmann::json::parse(in);
    for (const char* key : {"badData", "bare", "newer"}) EXPECT_EQ(written[key], unknown[key]) << key;
    EXPECT_FALSE(written.contains("removed"));
    JsonFileDefaults again(path);
    EXPECT_EQ(again.object("a"), DefaultsValue{false});
    EXPECT_EQ(again.string("replaced"), "now a string");
}

TEST(JsonFileDefaults, IllFormedTextIsStoredRepairedAndLaterWritesStillLand)
{
    testing::TemporaryFolder folder;
    auto path = folder.path() / "defaults.json";
    JsonFileDefaults d(path);
    const std::string badText = "iPhone\xff\xc3";
    EXPECT_NO_THROW(d.set("phoneModel", badText));
    EXPECT_NO_THROW(d.set("key\xfe", std::string("x")));
    EXPECT_EQ(d.string("phoneModel"), "iPhone\uFFFD\uFFFD");

    d.set("edge", std::string("left"));
    JsonFileDefaults again(path);
    EXPECT_EQ(again.string("phoneModel"), "iPhone\uFFFD\uFFFD");
    EXPECT_EQ(again.string("edge"), "left");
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
