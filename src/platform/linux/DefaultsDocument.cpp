/*
 * Converts between the defaults file's text and two maps, one for entries that decode and one for
 * raw JSON that does not. Parsing sorts each member into one of them, and setting or removing a
 * key clears it from the raw map, so no key is ever in both. Writing merges the two back into one
 * object.
 */
#include "platform/linux/DefaultsDocument.hpp"

#include "base/Base64.hpp"
#include "base/BoundedJson.hpp"
#include "base/UnicodeText.hpp"

namespace quarn::linux_desktop {

namespace {

using nlohmann::json;

// The tags must stay in step with decodeValue, or stored entries stop decoding. A signed 5 becomes
// type "integer" and an unsigned 5 type "unsigned", both with value 5. Bytes go through Base64
// because JSON has no binary type.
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

// The tag and the JSON kind of the value must agree; a "bool" entry holding the number 1 gives
// none, and parse then keeps it raw.
std::optional<DefaultsValue> decodeValue(const json& entry)
{
    if (!entry.is_object() || !entry.contains("type") || !entry.contains("value")) return std::nullopt;
    const json& type = entry["type"];
    const json& v = entry["value"];
    if (!type.is_string()) return std::nullopt;
    const std::string& t = type.get_ref<const std::string&>();
    if (t == "bool" && v.is_boolean()) return DefaultsValue{v.get<bool>()};
    // nlohmann parses a non-negative number as unsigned, and is_number_integer accepts that too,
    // so 5 tagged "integer" comes back signed.
    if (t == "integer" && v.is_number_integer()) return DefaultsValue{v.get<std::int64_t>()};
    if (t == "unsigned" && v.is_number_unsigned()) return DefaultsValue{v.get<std::uint64_t>()};
    // Accepts whole numbers as well, so a hand-written 2 reads as 2.0.
    if (t == "double" && v.is_number()) return DefaultsValue{v.get<double>()};
    if (t == "string" && v.is_string()) return DefaultsValue{v.get<std::string>()};
    if (t == "data" && v.is_string()) {
        if (auto bytes = Base64::decode(v.get_ref<const std::string&>())) return DefaultsValue{*bytes};
    }
    return std::nullopt;
}

// An indent of -1 keeps the value on one line. The replace handler matters because dump throws on
// ill-formed UTF-8 by default.
std::string compact(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::optional<DefaultsDocument> DefaultsDocument::parse(std::string_view text)
{
    auto document = BoundedJson::parse(text, kMaxDepth);
    if (!document || !document->is_object()) return std::nullopt;
    DefaultsDocument contents;
    for (auto& [key, entry] : document->items()) {
        if (auto value = decodeValue(entry)) contents.values_[key] = *value;
        else contents.kept_[key] = std::move(entry);
    }
    return contents;
}

std::string DefaultsDocument::text() const
{
    json members = json::object();
    // The json object sorts its members by key, so the output order does not depend on which map
    // an entry came from.
    for (const auto& [key, entry] : kept_) members[key] = entry;
    for (const auto& [key, value] : values_) members[key] = encodeValue(value);
    if (members.empty()) return "{}\n";
    std::string text = "{";
    for (const auto& [key, entry] : members.items()) {
        // The text is one character long only while it holds just the opening brace, so the first
        // member gets no comma before it.
        text += text.size() == 1 ? "\n  " : ",\n  ";
        text += compact(json(key)) + ": " + compact(entry);
    }
    return text + "\n}\n";
}

std::optional<DefaultsValue> DefaultsDocument::value(const std::string& key) const
{
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

bool DefaultsDocument::set(const std::string& key, const DefaultsValue& value)
{
    bool wasKept = kept_.erase(key) > 0;
    // JSON holds only UTF-8. Repaired here rather than when written, so that the value reads back
    // in this run as the next run will read it from the file.
    DefaultsValue stored = value;
    if (const auto* text = std::get_if<std::string>(&value)) stored = UnicodeText::repairedUtf8(*text);
    auto it = values_.find(key);
    // Compares with the repaired string, so setting the same ill-formed text twice reports no
    // change the second time. The variant's type counts as well: an unsigned 1 over a signed 1 is
    // a change.
    if (it != values_.end() && it->second == stored) return wasKept;
    values_[key] = std::move(stored);
    return true;
}

bool DefaultsDocument::remove(const std::string& key)
{
    bool removed = values_.erase(key) > 0;
    // The erase stands left of || so that it runs even when removed is already true.
    return kept_.erase(key) > 0 || removed;
}

}  // namespace quarn::linux_desktop
