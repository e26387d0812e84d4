#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarn {

// The case of an enumeration whose raw string equals `text` exactly (case-sensitive), for
// enumerations that offer `rawValue(E)` and a list of all their cases.
template <class E, std::size_t N>
std::optional<E> caseFromRaw(std::string_view text, const std::array<E, N>& allCases)
{
    for (E value : allCases) {
        if (rawValue(value) == text) return value;
    }
    return std::nullopt;
}

}  // namespace quarn
