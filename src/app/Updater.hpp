#pragma once

#include "base/ObserverList.hpp"
#include "settings_ui/AutomaticUpdates.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>

namespace quarn {

// Whether and how the application updates itself. Updating is offered only when the
// application's info file names both an update feed and the key that signs updates, and an
// update engine exists to serve them; otherwise there is no update function at all: no menu
// item, no automatic-check switch, and `checkNow()` does nothing.
//
// Main thread only.
class Updater final : public AutomaticUpdates {
public:
    // The info-file keys of the update feed's address and of the public key of its signatures.
    static constexpr const char* kFeedKey = "QuarnUpdateFeed";
    static constexpr const char* kPublicKeyKey = "QuarnUpdatePublicKey";

    // What fetches, verifies and installs updates, with its own windows.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual bool automaticallyChecks() const = 0;
        virtual void setAutomaticallyChecks(bool on) = 0;
        virtual void checkForUpdates() = 0;
    };
    // Starts an engine for the info file's feed and key; null when this build has none.
    using EngineFactory = std::function<std::unique_ptr<Engine>(const nlohmann::json& info)>;

    Updater(const nlohmann::json& info, const EngineFactory& startEngine);

    // The program's updater, from the info file beside the program. This build carries no update
    // engine.
    static Updater ofProgram();

    // The application's info file, "Info.json" in the program's folder; an empty object when it
    // is missing or is not a JSON object.
    static nlohmann::json readInfo(const std::filesystem::path& file);

    bool isAvailable() const override { return engine_ != nullptr; }

    bool automaticallyChecks() const override { return automaticallyChecks_; }
    // Tells observers, then passes the switch to the engine when there is one.
    void setAutomaticallyChecks(bool on) override;
    ObserverList<>::Id addObserver(ObserverList<>::Observer observer) override
    {
        return observers_.add(std::move(observer));
    }
    void removeObserver(ObserverList<>::Id id) override { observers_.remove(id); }

    // A check the user asked for; the engine shows its progress and result.
    void checkNow();

private:
    std::unique_ptr<Engine> engine_;
    bool automaticallyChecks_ = false;
    ObserverList<> observers_;
};

}  // namespace quarn
