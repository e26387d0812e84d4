/*
 * Turns the window server's active displays into DisplayInfo records, rebuilt on each list() call;
 * only the battery answer is kept, and list() asks for it through hasBattery() just for built-in
 * screens.
 */
#include "model/PhysicalDisplays.hpp"

#include "model/DisplayLayout.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace quarn {

namespace {

bool describesInternalBattery(const PowerSources::Description& description)
{
    auto type = description.find(PowerSources::kTypeKey);
    return type != description.end() && type->second == PowerSources::kInternalBatteryType;
}

}  // namespace

PhysicalDisplays::PhysicalDisplays(std::shared_ptr<WindowServer> windowServer,
                                   std::shared_ptr<PowerSources> powerSources)
    : windowServer_(std::move(windowServer)), powerSources_(std::move(powerSources))
{}

bool PhysicalDisplays::hasBattery() const
{
    // Concurrent first callers wait here until one of them has written hasBattery_, so the read
    // below needs no lock. An exception from the query would leave the flag unset, and the next
    // call would ask again.
    std::call_once(batteryAsked_, [this] {
        if (!powerSources_) return;
        auto descriptions = powerSources_->descriptions();
        hasBattery_ = descriptions && std::any_of(descriptions->begin(), descriptions->end(), describesInternalBattery);
    });
    return hasBattery_;
}

std::vector<DisplayInfo> PhysicalDisplays::list() const
{
    if (!windowServer_) return {};
    std::vector<DisplayInfo> result;
    for (const WindowServer::Display& d : windowServer_->activeDisplays()) {
        if (d.vendorNumber == DisplayLayout::kVirtualDisplayVendorNumber) continue;
        DisplayInfo info;
        info.id = d.id;
        // A missing or empty UUID falls back to the display id in decimal, so id 5 gives "5" and
        // the text is never empty.
        info.uuid = d.uuid && !d.uuid->empty() ? *d.uuid : std::to_string(d.id);
        info.bounds = d.bounds;
        info.isMain = d.isMain;
        if (d.isBuiltIn) info.form = hasBattery() ? DisplayForm::laptop : DisplayForm::allInOne;
        else info.form = DisplayForm::external;
        result.push_back(std::move(info));
    }
    return result;
}

}  // namespace quarn
