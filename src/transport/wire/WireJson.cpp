/*
 * Reads and writes the JSON objects that the wire messages share. Payloads pass the size, depth
 * and object checks in parseObject, then the typed readers pull out single keys. Those readers go
 * through present first, so a missing or null key gives none, while a value of another type throws
 * Undecodable for decodeObject to catch.
 */
#include "transport/wire/WireJson.hpp"

#include "base/BoundedJson.hpp"

#include <cmath>
#include <limits>

namespace quarn::WireJson {

namespace {

// The pointer leads into the object itself, so it is valid only while that object lives unchanged.
const nlohmann::json* present(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

std::optional<nlohmann::json> parseObject(const Bytes& payload)
{
    // Tested before parsing, so an oversized payload costs no parse; exactly 65536 bytes still
    // passes.
    if (payload.size() > kMaxObjectBytes) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    std::optional<nlohmann::json> value = BoundedJson::parse(text, kMaxObjectDepth);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

std::optional<Bytes> encode(const nlohmann::json& object)
{
    try {
        // dump throws on text that is not UTF-8 but writes NaN and infinities as null, so callers
        // with floating-point fields must refuse those beforehand.
        return bytesOf(object.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

template <>
std::optional<std::int64_t> optionalField(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = present(object, key);
    if (!value) return std::nullopt;
    // This case must come first: is_number_integer is true for unsigned values too, and would let
    // one above the signed maximum through as a negative number.
    if (value->is_number_unsigned()) {
        // An integer too large for a signed 64-bit field is the wrong type for it.
        auto raw = value->get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Undecodable{};
        return static_cast<std::int64_t>(raw);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        // A phone's JSON encoder may write a whole number as 1178.0 or 3e0; a fraction, or a
        // value outside the signed 64-bit range, is still no integer.
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        double number = value->get<double>();
        // NaN fails the first test because it never equals itself. The upper limit is excluded
        // since 2^63 does not fit, while -2^63 does. The cast is undefined out of range, so it has
        // to wait for these tests.
        if (std::trunc(number) != number || number < -kLimit || number >= kLimit) throw Undecodable{};
        return static_cast<std::int64_t>(number);
    }
    throw Undecodable{};
}

template <>
std::optional<double> optionalField(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = present(object, key);
    if (!value) return std::nullopt;
    // Whole numbers count as well: 2 reads as 2.0.
    if (!value->is_number()) throw Undecodable{};
    return value->get<double>();
}

template <>
std::optional<bool> optionalField(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) throw Undecodable{};
    return value->get<bool>();
}

template <>
std::optional<std::string> optionalField(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw Undecodable{};
    return value->get<std::string>();
}

template <>
std::optional<std::vector<std::string>> optionalField(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_array()) throw Undecodable{};
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const nlohmann::json& element : *value) {
        if (!element.is_string()) throw Undecodable{};
        out.push_back(element.get<std::string>());
    }
    return out;
}

}  // namespace quarn::WireJson
