#include "model/VideoQuality.hpp"

namespace quarn {

std::string_view rawValue(VideoQuality quality)
{
    switch (quality) {
    case VideoQuality::automatic: return "auto";
    case VideoQuality::standard: return "standard";
    case VideoQuality::high: return "high";
    }
    return "auto";
}

std::optional<VideoQuality> videoQualityFromRaw(std::string_view text)
{
    for (VideoQuality quality : kAllVideoQualities) {
        if (rawValue(quality) == text) return quality;
    }
    return std::nullopt;
}

}  // namespace quarn
