#include "platform/linux/JsonFileDefaults.hpp"

#include "platform/linux/AtomicFile.hpp"
#include "platform/linux/XdgFolders.hpp"
#include "base/Base64.hpp"
#include "base/UnicodeText.hpp"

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
        if (auto value = decodeValue(entry)) values_[key] = *value;
        else kept_[key] = entry;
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
    std::error_code error;
    for (int n = 1; std::filesystem::exists(aside, error); ++n) {
        aside = file_;
        aside += std::string(".corrupt-") + stamp + "-" + std::to_string(n);
    }
    std::filesystem::rename(file_, aside, error);
    if (!error) movedAside_ = aside;
}

void JsonFileDefaults::save()
{
    json document = json::object();
    for (const auto& [key, entry] : kept_) document[key] = entry;
    for (const auto& [key, value] : values_) document[key] = encodeValue(value);
    // Values are valid UTF-8 by now; a key that is not is written repaired rather than failing
    // this and every later write.
    AtomicFile::write(file_, document.dump(2, ' ', false, json::error_handler_t::replace) + "\n", 0600);
}

std::optional<DefaultsValue> JsonFileDefaults::storedObject(const std::string& key)
{
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void JsonFileDefaults::store(const std::string& key, const DefaultsValue& value)
{
    kept_.erase(key);
    // JSON holds only UTF-8. Repaired here rather than when written, so that the value reads back
    // in this run as the next run will read it from the file.
    if (const auto* text = std::get_if<std::string>(&value)) values_[key] = UnicodeText::repairedUtf8(*text);
    else values_[key] = value;
    save();
}

void JsonFileDefaults::erase(const std::string& key)
{
    bool removed = values_.erase(key) > 0;
    removed = kept_.erase(key) > 0 || removed;
    if (removed) save();
}

}  // namespace quarn::linux_desktop
