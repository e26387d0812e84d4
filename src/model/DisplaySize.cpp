#include "model/DisplaySize.hpp"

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
    for (DisplaySize size : kAllDisplaySizes) {
        if (rawValue(size) == text) return size;
    }
    return std::nullopt;
}

}  // namespace quarn
