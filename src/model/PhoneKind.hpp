#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

// What kind of phone the dongle controls; selects the phone outline and, from `otherPhone`
// upwards, the ".phone" variants of texts that name the phone.
enum class PhoneKind : std::uint8_t {
    iPhone = 0,  // an iPhone, or no model known
    duo = 1,
    otherPhone = 2,
    fold = 3,
    flip = 4,
};

// The kind for a model text as the dongle reports it.
PhoneKind phoneKindFromModel(std::string_view model);

// Phones other than an iPhone use the ".phone" variant of a text's localisation key.
inline bool isOtherThanIPhone(PhoneKind kind)
{
    return static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(PhoneKind::otherPhone);
}

// The localisation key that names the phone of this kind: `key`, or its ".phone" variant.
inline std::string phoneKey(const std::string& key, PhoneKind kind)
{
    return isOtherThanIPhone(kind) ? key + ".phone" : key;
}

}  // namespace quarn
