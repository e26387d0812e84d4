#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarn {

// The case of an enumeration whose raw value equals `raw` exactly (strings case-sensitively), for
// enumerations that offer `rawValue(E)` and a list of all their cases.
template <class E, std::size_t N, class Raw>
std::optional<E> caseFromRaw(const Raw& raw, const std::array<E, N>& allCases)
{
    for (E value : allCases) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

}  // namespace quarn
