/*
 * Resolves a placement to a display in separate passes, so a uuid match late in the list still
 * beats an earlier main display.
 */
#include "model/DisplayLayout.hpp"

namespace quarn::DisplayLayout {

std::optional<DisplayInfo> display(const PhonePlacement& placement, const std::vector<DisplayInfo>& displays)
{
    if (displays.empty()) return std::nullopt;
    for (const DisplayInfo& d : displays) {
        if (d.uuid == placement.display) return d;
    }
    for (const DisplayInfo& d : displays) {
        if (d.isMain) return d;
    }
    return displays.front();
}

}  // namespace quarn::DisplayLayout
