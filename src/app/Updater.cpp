/*
 * Settles at construction whether updating is offered: from then on a null engine_ means no
 * updates, and the calls meant for an engine are skipped.
 */
#include "app/Updater.hpp"

#include <fstream>

namespace quarn {

Updater::Updater(const nlohmann::json& info, const EngineFactory& startEngine)
{
    // Only the presence of both keys counts here; the engine judges their values.
    if (info.is_object() && info.contains(kFeedKey) && info.contains(kPublicKeyKey) && startEngine) {
        engine_ = startEngine(info);
    }
    if (engine_) automaticallyChecks_ = engine_->automaticallyChecks();
}

Updater Updater::ofProgram()
{
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read the path is empty, and "Info.json" would be looked for in the
    // current folder; an empty object is used instead.
    nlohmann::json info = error ? nlohmann::json::object() : readInfo(program.parent_path() / "Info.json");
    return Updater(info, nullptr);
}

nlohmann::json Updater::readInfo(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in) return nlohmann::json::object();
    // The last argument turns exceptions off: broken JSON gives a discarded value, which is not an
    // object and so ends as an empty one.
    nlohmann::json info = nlohmann::json::parse(in, nullptr, false);
    return info.is_object() ? info : nlohmann::json::object();
}

void Updater::setAutomaticallyChecks(bool on)
{
    // Observers are told before the change, so one that reads automaticallyChecks() during the
    // call still gets the old value.
    observers_.notify();
    automaticallyChecks_ = on;
    if (engine_) engine_->setAutomaticallyChecks(on);
}

void Updater::checkNow()
{
    if (engine_) engine_->checkForUpdates();
}

}  // namespace quarn
