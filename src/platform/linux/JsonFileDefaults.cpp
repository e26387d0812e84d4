#include "platform/linux/JsonFileDefaults.hpp"

#include "platform/linux/AtomicFile.hpp"
#include "platform/linux/XdgFolders.hpp"
#include "base/Base64.hpp"

#include <nlohmann/json.hpp>

#include <ctime>
#include <fstream>
#include <sstream>

namespace quarn::linux_desktop {

namespace {

using nlohmann::json;

// Each value is stored as {"type": ..., "value": ...} so that its type survives the round trip
// (JSON alone cannot tell a signed from an unsigned number, or data from a string).
json encodeValue(const DefaultsValue& value)
{
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) return {{"type", "bool"}, {"value", v}};
            if constexpr (std::is_same_v<T, std::int64_t>) return {{"type", "integer"}, {"value", v}};
            if constexpr (std::is_same_v<T, std::uint64_t>) return {{"type", "unsigned"}, {"value", v}};
            if constexpr (std::is_same_v<T, double>) return {{"type", "double"}, {"value", v}};
            if constexpr (std::is_same_v<T, std::string>) return {{"type", "string"}, {"value", v}};
            if constexpr (std::is_same_v<T, Bytes>) return {{"type", "data"}, {"value", Base64::encode(v)}};
        },
        value);
}

std::optional<DefaultsValue> decodeValue(const json& entry)
{
    if (!entry.is_object() || !entry.contains("type") || !entry.contains("value")) return std::nullopt;
    const json& type = entry["type"];
    const json& v = entry["value"];
    if (!type.is_string()) return std::nullopt;
    const std::string& t = type.get_ref<const std::string&>();
    if (t == "bool" && v.is_boolean()) return DefaultsValue{v.get<bool>()};
    if (t == "integer" && v.is_number_integer()) return DefaultsValue{v.get<std::int64_t>()};
    if (t == "unsigned" && v.is_number_unsigned()) return DefaultsValue{v.get<std::uint64_t>()};
    if (t == "double" && v.is_number()) return DefaultsValue{v.get<double>()};
    if (t == "string" && v.is_string()) return DefaultsValue{v.get<std::string>()};
    if (t == "data" && v.is_string()) {
        if (auto bytes = Base64::decode(v.get_ref<const std::string&>())) return DefaultsValue{*bytes};
    }
    return std::nullopt;
}

}  // namespace

JsonFileDefaults::JsonFileDefaults(std::filesystem::path file) : file_(std::move(file))
{
    load();
}

std::filesystem::path JsonFileDefaults::standardPath(const std::string& domain)
{
    return XdgFolders::configHome() / domain / "defaults.json";
}

void JsonFileDefaults::load()
{
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return;
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        // There, but not ours to read: keep it aside rather than overwrite it with the next write.
        moveAside();
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    json document = json::parse(text.str(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        moveAside();
        return;
    }
    for (const auto& [key, entry] : document.items()) {
        // One entry of an unknown form is skipped; the others still load.
        if (auto value = decodeValue(entry)) values_[key] = *value;
    }
}

void JsonFileDefaults::moveAside()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::path aside = file_;
    aside += std::string(".corrupt-") + stamp;
    for (int n = 1; std::filesystem::exists(aside); ++n) {
        aside = file_;
        aside += std::string(".corrupt-") + stamp + "-" + std::to_string(n);
    }
    std::error_code error;
    std::filesystem::rename(file_, aside, error);
}

void JsonFileDefaults::save()
{
    json document = json::object();
    for (const auto& [key, value] : values_) document[key] = encodeValue(value);
    AtomicFile::write(file_, document.dump(2) + "\n", 0600);
}

std::optional<DefaultsValue> JsonFileDefaults::storedObject(const std::string& key)
{
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void JsonFileDefaults::store(const std::string& key, const DefaultsValue& value)
{
    values_[key] = value;
    save();
}

void JsonFileDefaults::erase(const std::string& key)
{
    if (values_.erase(key) > 0) save();
}

}  // namespace quarn::linux_desktop
