#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarn {

enum class VideoQuality { automatic, standard, high };

inline constexpr std::array<VideoQuality, 3> kAllVideoQualities = {VideoQuality::automatic, VideoQuality::standard,
                                                                   VideoQuality::high};

// "auto", "standard", "high". (`auto` is a keyword here, so the case is named `automatic`.)
std::string_view rawValue(VideoQuality quality);
std::optional<VideoQuality> videoQualityFromRaw(std::string_view text);

}  // namespace quarn
