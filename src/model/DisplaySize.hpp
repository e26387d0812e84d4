#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarn {

// The size of the virtual display shown on the phone.
enum class DisplaySize { small, standard, large };

inline constexpr std::array<DisplaySize, 3> kAllDisplaySizes = {DisplaySize::small, DisplaySize::standard,
                                                                DisplaySize::large};

std::string_view rawValue(DisplaySize size);
std::optional<DisplaySize> displaySizeFromRaw(std::string_view text);

}  // namespace quarn
