#include "model/PhoneKind.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace quarn {

namespace {

// Model texts of the two-screen phones, compared exactly.
constexpr std::array<std::string_view, 1> kDuoModels = {"iPhone19,4"};

}  // namespace

PhoneKind phoneKindFromModel(std::string_view model)
{
    if (std::find(kDuoModels.begin(), kDuoModels.end(), model) != kDuoModels.end()) return PhoneKind::duo;
    // Folding ASCII letters is enough: no other character lower-cases to a letter of the words
    // looked for here.
    std::string lower(model);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (lower.empty() || lower.starts_with("iphone")) return PhoneKind::iPhone;
    auto contains = [&lower](std::string_view word) { return lower.find(word) != std::string::npos; };
    if (contains("flip") || contains("razr")) return PhoneKind::flip;
    if (contains("fold")) return PhoneKind::fold;
    return PhoneKind::otherPhone;
}

}  // namespace quarn
