/*
 * Converts sizes to text and back; the return after the switch is reached only by values outside
 * the enumerators, such as a cast integer.
 */
#include "model/DisplaySize.hpp"

#include "base/RawValue.hpp"

namespace quarn {

std::string_view rawValue(DisplaySize size)
{
    switch (size) {
    case DisplaySize::small: return "small";
    case DisplaySize::standard: return "standard";
    case DisplaySize::large: return "large";
    }
    return "standard";
}

std::optional<DisplaySize> displaySizeFromRaw(std::string_view text)
{
    return caseFromRaw(text, kAllDisplaySizes);
}

}  // namespace quarn
