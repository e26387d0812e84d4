#pragma once

#include "platform/Defaults.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace quarn::linux_desktop {

// The defaults store as one JSON file, rewritten atomically (temporary file, fsync, rename)
// on every write so that a crash leaves either the old or the new store, never half of one.
// A file that cannot be read, or not as a store, is moved aside under a time-stamped name and the
// store starts empty; it is never overwritten. An entry of a form this version cannot read (a newer
// version's, a hand edit) reads as missing but is written back as it stands until its key is set
// or removed. Text is stored as UTF-8: ill-formed text is stored with U+FFFD in its place.
class JsonFileDefaults final : public Defaults {
public:
    explicit JsonFileDefaults(std::filesystem::path file);

    // "$XDG_CONFIG_HOME/<domain>/defaults.json", with ~/.config when the variable is unset.
    static std::filesystem::path standardPath(const std::string& domain);

    const std::filesystem::path& path() const { return file_; }
    // Where the file was moved when it could not be read at creation; none when it was read.
    const std::optional<std::filesystem::path>& movedAside() const { return movedAside_; }

protected:
    std::optional<DefaultsValue> storedObject(const std::string& key) override;
    void store(const std::string& key, const DefaultsValue& value) override;
    void erase(const std::string& key) override;

private:
    void load();
    void moveAside();
    void save();

    std::filesystem::path file_;
    std::optional<std::filesystem::path> movedAside_;
    std::map<std::string, DefaultsValue> values_;
    // Entries that did not decode, as they were in the file.
    std::map<std::string, nlohmann::json> kept_;
};

}  // namespace quarn::linux_desktop
