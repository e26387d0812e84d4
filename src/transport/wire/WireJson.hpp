#pragma once

#include "base/Bytes.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Strict reading and compact writing of the JSON wire messages. A message decodes only when
// every required key is present and every present value has its field's JSON type; unknown keys
// are ignored, and an optional key holding null counts as absent. Absent optionals are never
// written.
namespace quarn::WireJson {

// Thrown by the key readers below when a key is missing or of the wrong type.
struct Undecodable {};

// The largest JSON message read, and how deep it may nest. The messages are objects of a few
// flat fields, far below both; a parsed value costs many times its text (a 64 MiB message of
// nested or listed values would take gigabytes and seconds of the server's queue).
inline constexpr std::size_t kMaxObjectBytes = 64 * 1024;
inline constexpr std::size_t kMaxObjectDepth = 64;

// The payload parsed as one JSON object, or none (not JSON, not UTF-8, not an object, larger
// or nested deeper than the bounds above).
std::optional<nlohmann::json> parseObject(const Bytes& payload);

// The object as compact UTF-8 JSON, or none when it cannot be encoded (text that is not UTF-8).
std::optional<Bytes> encode(const nlohmann::json& object);

// The message that `read` builds from the payload's object, or none when the payload is not a
// JSON object or `read` throws Undecodable.
template <typename Read>
auto decodeObject(const Bytes& payload, Read read)
    -> std::optional<decltype(read(std::declval<const nlohmann::json&>()))>
{
    std::optional<nlohmann::json> object = parseObject(payload);
    if (!object) return std::nullopt;
    try {
        return read(*object);
    } catch (const Undecodable&) {
        return std::nullopt;
    }
}

// Readers of one key; a required one throws Undecodable when the key is missing or null.
template <typename T>
std::optional<T> optionalField(const nlohmann::json& object, const char* key);
template <typename T>
T requiredField(const nlohmann::json& object, const char* key)
{
    std::optional<T> value = optionalField<T>(object, key);
    if (!value) throw Undecodable{};
    return *value;
}

template <>
std::optional<std::int64_t> optionalField(const nlohmann::json& object, const char* key);
template <>
std::optional<double> optionalField(const nlohmann::json& object, const char* key);
template <>
std::optional<bool> optionalField(const nlohmann::json& object, const char* key);
template <>
std::optional<std::string> optionalField(const nlohmann::json& object, const char* key);
template <>
std::optional<std::vector<std::string>> optionalField(const nlohmann::json& object, const char* key);

// Writes the value under the key when present.
template <typename T>
void put(nlohmann::json& object, const char* key, const std::optional<T>& value)
{
    if (value) object[key] = *value;
}

}  // namespace quarn::WireJson
