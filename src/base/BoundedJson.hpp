#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

// JSON from outside (a stored file, stored data) read with its nesting bounded: copying, comparing
// and writing a value recurse once per level, so a value nested thousands deep would overflow the
// stack in any of them.
namespace quarn::BoundedJson {

// The value of `text`, or none when it is not JSON or nests arrays and objects more than
// `maxDepth` deep (a flat array or object is 1 deep). The depth is counted before any value is
// built, by a pass that keeps no more than a counter.
std::optional<nlohmann::json> parse(std::string_view text, std::size_t maxDepth);

}  // namespace quarn::BoundedJson
