/*
 * Maps each quality to its stored string and back; a new case needs both a switch branch and an
 * entry in kAllVideoQualities.
 */
#include "model/VideoQuality.hpp"

#include "base/RawValue.hpp"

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
    return caseFromRaw(text, kAllVideoQualities);
}

}  // namespace quarn
