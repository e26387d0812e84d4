/*
 * Checks when an updater counts as available, what it does with and without an engine, and how its
 * info file is read. The first two tests hand the updater a JSON object and a factory for its
 * engine. That engine writes each call into a log that the test owns, so the log can still be read
 * once the updater is gone.
 */
#include "app/Updater.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quarn {
namespace {

struct EngineLog {
    int started = 0;
    int checks = 0;
    std::vector<bool> switches;
};

class RecordingEngine final : public Updater::Engine {
public:
    // Counting constructions lets a test see whether the factory was called, apart from what the
    // updater later asks of the engine.
    explicit RecordingEngine(EngineLog& log) : log_(log) { ++log_.started; }
    // Fixed at true, so an updater that answers false cannot have taken its answer from this
    // engine.
    bool automaticallyChecks() const override { return true; }
    void setAutomaticallyChecks(bool on) override { log_.switches.push_back(on); }
    void checkForUpdates() override { ++log_.checks; }

private:
    EngineLog& log_;
};

TEST(Updater, AvailableOnlyWithBothKeysAndAnEngine)
{
    EngineLog log;
    auto engine = [&log](const nlohmann::json&) { return std::make_unique<RecordingEngine>(log); };
    const nlohmann::json both = {{Updater::kFeedKey, "https://updates.invalid/feed"}, {Updater::kPublicKeyKey, "k"}};
    struct Case {
        nlohmann::json info;
        bool withEngine;
        bool available;
    };
    for (const Case& c : std::vector<Case>{{both, true, true},
                                           {{{Updater::kFeedKey, "https://updates.invalid/feed"}}, true, false},
                                           {{{Updater::kPublicKeyKey, "k"}}, true, false},
                                           {nlohmann::json::object(), true, false},
                                           {both, false, false}}) {
        // The cast gives both branches of the conditional one type; a capturing lambda and nullptr
        // have none in common.
        Updater updater(c.info, c.withEngine ? Updater::EngineFactory(engine) : nullptr);
        EXPECT_EQ(updater.isAvailable(), c.available) << c.info.dump();
        EXPECT_EQ(updater.automaticallyChecks(), c.available) << "read from the engine";
    }
    // Five updaters were made, four of them with a factory, yet one engine was started: a missing
    // key keeps the factory from being called.
    EXPECT_EQ(log.started, 1);
}

TEST(Updater, UnavailableOnlyKeepsTheSwitchAndChecksNothing)
{
    EngineLog log;
    Updater updater(nlohmann::json::object(), nullptr);
    int told = 0;
    updater.addObserver([&] { ++told; });
    updater.setAutomaticallyChecks(true);
    updater.checkNow();
    // With no engine to hold the switch, the updater remembers the new value itself.
    EXPECT_TRUE(updater.automaticallyChecks());
    // The one call comes from changing the switch; checkNow without an engine tells observers
    // nothing.
    EXPECT_EQ(told, 1);

    Updater available({{Updater::kFeedKey, "f"}, {Updater::kPublicKeyKey, "k"}},
                      [&log](const nlohmann::json&) { return std::make_unique<RecordingEngine>(log); });
    available.setAutomaticallyChecks(false);
    available.checkNow();
    EXPECT_EQ(log.switches, std::vector<bool>{false});
    EXPECT_EQ(log.checks, 1);
}

TEST(Updater, InfoFileThatIsMissingOrNotAnObjectReadsAsEmpty)
{
    testing::TemporaryFolder folder;
    EXPECT_EQ(Updater::readInfo(folder.path() / "Info.json"), nlohmann::json::object());
    std::ofstream(folder.path() / "list.json") << "[1, 2]";
    // The array is valid JSON, so this covers the check on the type and not a parse error.
    EXPECT_EQ(Updater::readInfo(folder.path() / "list.json"), nlohmann::json::object());
    std::ofstream(folder.path() / "Info.json") << R"({"QuarnUpdateFeed": "f"})";
    EXPECT_EQ(Updater::readInfo(folder.path() / "Info.json")["QuarnUpdateFeed"], "f");
}

}  // namespace
}  // namespace quarn
